import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AiMessage } from "../shared/ai";
import { OverlayFlow } from "./overlay-flow";
import type { AskSettings, CaptureAskRequest, CaptureFollowUpRequest, FlowPort, MessageHandler } from "./types";

const settings: AskSettings = { model: "gpt-x", reasoningEffort: "low", instructions: "Erkläre.", webSearch: true };

/** A port that records its calls and keeps each ask's message handler. */
function fakePort(overrides: Partial<FlowPort> = {}) {
  const asks: Array<{ request: CaptureAskRequest; send: MessageHandler }> = [];
  const followUps: Array<{ request: CaptureFollowUpRequest; send: MessageHandler }> = [];
  const reveal = vi.fn();
  const port: FlowPort = {
    askSettings: vi.fn(async () => settings),
    ask: async (request, send) => {
      asks.push({ request, send });
    },
    followUp: async (request, send) => {
      followUps.push({ request, send });
    },
    reveal,
    ...overrides,
  };
  return { port, asks, followUps, reveal };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

let errors: unknown[][];
beforeEach(() => {
  errors = [];
  vi.spyOn(console, "error").mockImplementation((...args: unknown[]) => {
    errors.push(args);
  });
});
afterEach(() => vi.restoreAllMocks());

async function answeredFlow() {
  const fake = fakePort();
  const flow = new OverlayFlow(fake.port);
  flow.dispatch({ type: "captureStarted", captureId: 1, mode: "fullscreen" });
  flow.dispatch({ type: "captured", captureId: 1 });
  await settle();
  const send = fake.asks[0]!.send;
  send({ type: "started", requestId: 1, keySource: "keychain", model: "gpt-x" });
  send({ type: "delta", text: "Ein " });
  send({ type: "done", text: "Ein Bild.", sources: [] });
  return { ...fake, flow };
}

describe("OverlayFlow", () => {
  it("reveals and asks with the stored settings, streaming the answer into the state", async () => {
    const { flow, asks, reveal } = await answeredFlow();
    expect(reveal).toHaveBeenCalledTimes(1);
    expect(asks.map((a) => a.request)).toEqual([{ captureId: 1, region: null, ...settings }]);
    expect(flow.getSnapshot().shown?.answer).toMatchObject({ status: "answered", text: "Ein Bild.", model: "gpt-x" });
  });

  it("sends an ask with settings read ahead before a view that renders in a microtask renders the new state", async () => {
    const order: string[] = [];
    const ready = Promise.resolve(settings);
    const { port } = fakePort({
      askSettings: () => ready,
      ask: async () => {
        order.push("ask");
      },
    });
    const flow = new OverlayFlow(port);
    flow.subscribe(() => queueMicrotask(() => order.push(`render ${flow.getSnapshot().step}`)));
    flow.dispatch({ type: "captureStarted", captureId: 1, mode: "fullscreen" });
    await settle();
    flow.dispatch({ type: "captured", captureId: 1 });
    await settle();
    expect(order).toEqual(["render capturing", "ask", "render answering"]);
  });

  it("tells every listener of every change, in order, until it unsubscribes", () => {
    const flow = new OverlayFlow(fakePort().port);
    const seen: string[] = [];
    const first = flow.subscribe(() => seen.push(`a:${flow.getSnapshot().step}`));
    flow.subscribe(() => seen.push(`b:${flow.getSnapshot().step}`));
    flow.dispatch({ type: "captureStarted", captureId: 1, mode: "region" });
    first();
    flow.dispatch({ type: "keyChanged", source: null });
    expect(seen).toEqual(["a:capturing", "b:capturing", "b:capturing"]);
  });

  it("drops every message of an older ask once a newer one started", async () => {
    const { flow, asks } = await answeredFlow();
    flow.dispatch({ type: "captureStarted", captureId: 2, mode: "region" });
    flow.dispatch({ type: "captured", captureId: 2 });
    flow.dispatch({ type: "selectionEnded", captureId: 2, result: { kind: "selected", rect: { x: 1, y: 2, width: 3, height: 4 } } });
    await settle();
    const before = flow.getSnapshot();
    asks[0]!.send({ type: "cancelled" });
    expect(flow.getSnapshot()).toBe(before);
    asks[1]!.send({ type: "started", requestId: 2, keySource: "keychain", model: "gpt-x" });
    expect(flow.getSnapshot().shown).toMatchObject({ captureId: 2, answer: { status: "streaming" } });
    expect(asks[1]!.request.region).toEqual({ x: 1, y: 2, width: 3, height: 4 });
  });

  it("sends a follow-up with the history and reads the settings again", async () => {
    const { flow, followUps, port } = await answeredFlow();
    expect(flow.followUp("  Und links?  ")).toBe(true);
    await settle();
    expect(port.askSettings).toHaveBeenCalledTimes(2);
    expect(followUps.map((f) => f.request)).toEqual([
      { captureId: 1, history: [{ question: null, answer: "Ein Bild." }], question: "Und links?", ...settings },
    ]);
    expect(flow.followUp("gleich nochmal")).toBe(false);
    followUps[0]!.send({ type: "done", text: "Links ist nichts.", sources: [] });
    expect(flow.getSnapshot().shown).toMatchObject({ question: "Und links?", answer: { status: "answered" } });
  });

  it("turns a misfit into a visible internal failure and reveals it", () => {
    const { port, reveal } = fakePort();
    const flow = new OverlayFlow(port);
    flow.dispatch({ type: "captureStarted", captureId: 4, mode: "region" });
    flow.dispatch({ type: "captureStarted", captureId: 5, mode: "region" });
    expect(flow.getSnapshot()).toMatchObject({
      step: "failed",
      capture: null,
      failure: "Interner Ablauffehler: FlowError: Aufnahme 5 gestartet, während Aufnahme 4 läuft",
    });
    expect(reveal).toHaveBeenCalledTimes(1);
    expect(errors[0]?.[0]).toBe("Ablauffehler");
    // The dropped capture's later events fail the same way.
    flow.dispatch({ type: "captured", captureId: 4 });
    expect(flow.getSnapshot().failure).toBe("Interner Ablauffehler: FlowError: captured im Zustand failed");
  });

  it("fails the flow for a stream message out of order", async () => {
    const { flow, asks } = await answeredFlow();
    asks[0]!.send({ type: "delta", text: "spät" });
    expect(flow.getSnapshot()).toMatchObject({ step: "failed", shown: null, failure: "Interner Ablauffehler: Error: delta im Zustand answered" });
  });

  it("makes unreadable settings the answer's error and invokes nothing", async () => {
    const fake = fakePort({ askSettings: async () => Promise.reject(new Error("Keine Einstellungen gespeichert (Grund im Hauptfenster).")) });
    const flow = new OverlayFlow(fake.port);
    flow.dispatch({ type: "captureStarted", captureId: 1, mode: "fullscreen" });
    flow.dispatch({ type: "captured", captureId: 1 });
    await settle();
    expect(fake.asks).toEqual([]);
    expect(fake.reveal).toHaveBeenCalledTimes(1);
    expect(flow.getSnapshot().shown?.answer).toEqual({
      status: "error",
      error: { kind: "invalidInput", message: "Einstellungen nicht nutzbar: Error: Keine Einstellungen gespeichert (Grund im Hauptfenster)." },
      text: "",
    });
  });

  it("makes a rejected command an internal AI error", async () => {
    const flow = new OverlayFlow(fakePort({ ask: async () => Promise.reject("Missing key captureId") }).port);
    flow.dispatch({ type: "captureStarted", captureId: 1, mode: "fullscreen" });
    flow.dispatch({ type: "captured", captureId: 1 });
    await settle();
    expect(flow.getSnapshot().shown?.answer).toEqual({
      status: "error",
      error: { kind: "api", message: "Interner Fehler beim KI-Aufruf: Missing key captureId" },
      text: "",
    });
  });

  it("keeps an AiError rejection as it is", async () => {
    const rejection = { kind: "missingKey", message: "Kein OpenAI-API-Schlüssel hinterlegt." };
    const flow = new OverlayFlow(fakePort({ ask: async () => Promise.reject(rejection) }).port);
    flow.dispatch({ type: "captureStarted", captureId: 1, mode: "fullscreen" });
    flow.dispatch({ type: "captured", captureId: 1 });
    await settle();
    expect(flow.getSnapshot().shown?.answer).toMatchObject({ status: "error", error: rejection });
  });

  it("only logs a failing reveal", async () => {
    const flow = new OverlayFlow(fakePort({ reveal: async () => Promise.reject("Fenster weg") }).port);
    flow.dispatch({ type: "captureStarted", captureId: 1, mode: "region" });
    flow.dispatch({ type: "captureFailed", captureId: 1, message: "kaputt" });
    await settle();
    expect(flow.getSnapshot().failure).toBe("Bildschirmaufnahme fehlgeschlagen: kaputt");
    expect(errors).toContainEqual(["Overlay nicht gezeigt", "Fenster weg"]);
  });

  it("lets the settings be read ahead when a capture starts, before its ask", async () => {
    const prepareAskSettings = vi.fn();
    const fake = fakePort({ prepareAskSettings });
    const flow = new OverlayFlow(fake.port);
    flow.dispatch({ type: "captureStarted", captureId: 1, mode: "region" });
    expect(prepareAskSettings).toHaveBeenCalledTimes(1);
    expect(fake.port.askSettings).not.toHaveBeenCalled();
    flow.dispatch({ type: "captured", captureId: 1 });
    flow.dispatch({ type: "selectionEnded", captureId: 1, result: { kind: "selected", rect: { x: 1, y: 2, width: 3, height: 4 } } });
    await settle();
    expect(prepareAskSettings).toHaveBeenCalledTimes(1);
    expect(fake.port.askSettings).toHaveBeenCalledTimes(1);
    expect(fake.asks.map((a) => a.request)).toEqual([{ captureId: 1, region: { x: 1, y: 2, width: 3, height: 4 }, ...settings }]);
  });

  it("ignores the settings read of an older ask that finishes late", async () => {
    let release!: (value: AskSettings) => void;
    const slow = new Promise<AskSettings>((resolve) => (release = resolve));
    const reads = [slow, Promise.resolve(settings)];
    const fake = fakePort({ askSettings: () => reads.shift()! });
    const flow = new OverlayFlow(fake.port);
    flow.dispatch({ type: "captureStarted", captureId: 1, mode: "fullscreen" });
    flow.dispatch({ type: "captured", captureId: 1 });
    flow.dispatch({ type: "captureStarted", captureId: 2, mode: "fullscreen" });
    flow.dispatch({ type: "captured", captureId: 2 });
    await settle();
    release(settings);
    await settle();
    expect(fake.asks.map((a) => a.request.captureId)).toEqual([2, 1]);
    const message: AiMessage = { type: "error", error: { kind: "network", message: "alt" } };
    fake.asks[1]!.send(message);
    expect(flow.getSnapshot().shown).toMatchObject({ captureId: 2, answer: { status: "sending" } });
  });
});
