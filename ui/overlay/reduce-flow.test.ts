import { describe, expect, it } from "vitest";
import { sendingAnswer, type AnswerState } from "../shared/ai";
import { FlowError, reduceFlow } from "./reduce-flow";
import { initialFlowState, type FlowEvent, type FlowState, type ShownCapture } from "./types";

const rect = { x: 10, y: 20, width: 300, height: 200 };

function shownCapture(answer: AnswerState, extra: Partial<ShownCapture> = {}): ShownCapture {
  return { captureId: 3, mode: "region", turns: [], question: null, answer, generation: 2, ...extra };
}

const answered: AnswerState = { status: "answered", text: "Alt", sources: [] };
const showing: FlowState = { ...initialFlowState, step: "answering", generation: 2, shown: shownCapture(answered) };
const failedState: FlowState = { ...initialFlowState, step: "failed", generation: 2, failure: "Früher" };

const capturing = (base: FlowState, id: number, mode: "region" | "fullscreen"): FlowState => ({
  ...base,
  step: "capturing",
  capture: { id, mode },
});
const selecting = (base: FlowState, id: number): FlowState => ({ ...base, step: "selecting", capture: { id, mode: "region" } });

describe("reduceFlow: capture and selection events", () => {
  it.each<[string, FlowState, FlowEvent, Partial<FlowState>, unknown[]]>([
    ["start from idle", initialFlowState, { type: "captureStarted", captureId: 4, mode: "region" }, { step: "capturing", capture: { id: 4, mode: "region" } }, []],
    ["start keeps what is shown", showing, { type: "captureStarted", captureId: 4, mode: "fullscreen" }, { step: "capturing", capture: { id: 4, mode: "fullscreen" }, shown: showing.shown, generation: 2 }, []],
    ["start keeps a failure", failedState, { type: "captureStarted", captureId: 4, mode: "region" }, { step: "capturing", failure: "Früher" }, []],
    ["region capture selects", capturing(showing, 4, "region"), { type: "captured", captureId: 4 }, { step: "selecting", capture: { id: 4, mode: "region" }, shown: showing.shown }, []],
    ["cancelled selection brings the answer back", selecting(showing, 4), { type: "selectionEnded", captureId: 4, result: { kind: "cancelled" } }, { step: "answering", capture: null, shown: showing.shown }, []],
    ["cancelled selection brings the failure back", selecting(failedState, 4), { type: "selectionEnded", captureId: 4, result: { kind: "cancelled" } }, { step: "failed", capture: null, failure: "Früher" }, []],
    ["cancelled selection with nothing shown", selecting(initialFlowState, 4), { type: "selectionEnded", captureId: 4, result: { kind: "cancelled" } }, { step: "idle", capture: null }, []],
  ])("%s", (_name, state, event, expected, effects) => {
    const result = reduceFlow(state, event);
    expect(result.state).toMatchObject(expected);
    expect(result.effects).toEqual(effects);
  });

  it.each<[string, FlowState, FlowEvent, { captureId: number; region: unknown; mode: string }]>([
    ["a full-screen capture asks at once, without selecting", capturing(showing, 5, "fullscreen"), { type: "captured", captureId: 5 }, { captureId: 5, region: null, mode: "fullscreen" }],
    ["a selected rectangle asks with it", selecting(showing, 5), { type: "selectionEnded", captureId: 5, result: { kind: "selected", rect } }, { captureId: 5, region: rect, mode: "region" }],
  ])("%s, dropping the earlier answer", (_name, state, event, expected) => {
    const { state: next, effects } = reduceFlow(state, event);
    expect(next).toEqual({
      step: "answering",
      capture: null,
      failure: null,
      notice: null,
      generation: 3,
      shown: { captureId: expected.captureId, mode: expected.mode, turns: [], question: null, answer: sendingAnswer, generation: 3 },
    });
    expect(effects).toEqual([{ type: "reveal" }, { type: "ask", captureId: expected.captureId, region: expected.region, generation: 3 }]);
  });

  it.each<[string, FlowState, FlowEvent, string]>([
    ["a failed capture", capturing(showing, 6, "region"), { type: "captureFailed", captureId: 6, message: "kein Hauptbildschirm" }, "Bildschirmaufnahme fehlgeschlagen: kein Hauptbildschirm"],
    ["a failed capture whose start the page missed", showing, { type: "captureFailed", captureId: 3, message: "Overlay hat die Aufnahme nicht angenommen" }, "Bildschirmaufnahme fehlgeschlagen: Overlay hat die Aufnahme nicht angenommen"],
    ["a failed selection", selecting(showing, 6), { type: "selectionEnded", captureId: 6, result: { kind: "failed", message: "Auswahlfenster hat sich nach 5 s nicht gezeigt" } }, "Bereichsauswahl fehlgeschlagen: Auswahlfenster hat sich nach 5 s nicht gezeigt"],
  ])("%s fails the flow and reveals it", (_name, state, event, failure) => {
    const { state: next, effects } = reduceFlow(state, event);
    expect(next).toEqual({ step: "failed", capture: null, shown: null, notice: null, failure, generation: 2 });
    expect(effects).toEqual([{ type: "reveal" }]);
  });

  it.each<[string, FlowState, unknown, string]>([
    ["two starts in a row", capturing(initialFlowState, 4, "region"), { type: "captureStarted", captureId: 5, mode: "region" }, "Aufnahme 5 gestartet, während Aufnahme 4 läuft"],
    ["a start while selecting", selecting(initialFlowState, 4), { type: "captureStarted", captureId: 5, mode: "region" }, "Aufnahme 5 gestartet, während Aufnahme 4 läuft"],
    ["captured while idle", initialFlowState, { type: "captured", captureId: 1 }, "captured im Zustand idle"],
    ["captured while selecting", selecting(initialFlowState, 1), { type: "captured", captureId: 1 }, "captured im Zustand selecting"],
    ["captured for another capture", capturing(initialFlowState, 6, "region"), { type: "captured", captureId: 7 }, "captured für Aufnahme 7, erwartet Aufnahme 6"],
    ["a capture failure while selecting", selecting(initialFlowState, 3), { type: "captureFailed", captureId: 3, message: "x" }, "captureFailed im Zustand selecting"],
    ["a capture failure for another capture", capturing(initialFlowState, 6, "region"), { type: "captureFailed", captureId: 7, message: "x" }, "captureFailed für Aufnahme 7, erwartet Aufnahme 6"],
    ["a selection end while capturing", capturing(initialFlowState, 2, "region"), { type: "selectionEnded", captureId: 2, result: { kind: "cancelled" } }, "selectionEnded im Zustand capturing"],
    ["a selection end for another capture", selecting(initialFlowState, 2), { type: "selectionEnded", captureId: 1, result: { kind: "cancelled" } }, "selectionEnded für Aufnahme 1, erwartet Aufnahme 2"],
    ["an unknown selection result", selecting(initialFlowState, 2), { type: "selectionEnded", captureId: 2, result: { kind: "vielleicht" } }, 'unbekanntes Ereignis {"type":"selectionEnded","captureId":2,"result":{"kind":"vielleicht"}}'],
    ["an unknown key source", initialFlowState, { type: "keyChanged", source: "datei" }, 'unbekannte Schlüsselquelle "datei"'],
    ["an unknown event", initialFlowState, { type: "gedacht", x: 1 }, 'unbekanntes Ereignis {"type":"gedacht","x":1}'],
  ])("refuses %s with a FlowError", (_name, state, event, message) => {
    let thrown: unknown;
    try {
      reduceFlow(state, event as FlowEvent);
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBeInstanceOf(FlowError);
    expect(thrown).toMatchObject({ name: "FlowError", message });
  });
});

describe("reduceFlow: channel messages", () => {
  const streaming: FlowState = {
    ...showing,
    shown: shownCapture({ status: "streaming", requestId: 1, keySource: "environment", model: "m", text: "Hal", searching: false }),
  };

  it("advances the shown answer for messages of its generation", () => {
    const { state, effects } = reduceFlow(streaming, { type: "ai", generation: 2, event: { type: "delta", text: "lo" } });
    expect(state.shown?.answer).toMatchObject({ status: "streaming", text: "Hallo" });
    expect(effects).toEqual([]);
  });

  it.each<[string, FlowState, number]>([
    ["an older generation", streaming, 1],
    ["a newer generation", streaming, 3],
    ["nothing shown", { ...initialFlowState, generation: 2 }, 2],
  ])("ignores a message with %s, keeping the same state object", (_name, state, generation) => {
    const result = reduceFlow(state, { type: "ai", generation, event: { type: "delta", text: "x" } });
    expect(result.state).toBe(state);
    expect(result.effects).toEqual([]);
  });

  it("keeps streaming into the shown answer while a new capture is in progress", () => {
    const state = capturing(streaming, 9, "region");
    const next = reduceFlow(state, { type: "ai", generation: 2, event: { type: "done", text: "Hallo!", sources: [] } }).state;
    expect(next).toMatchObject({ step: "capturing", capture: { id: 9 }, shown: { answer: { status: "answered", text: "Hallo!" } } });
  });

  it("passes on the answer's ordering error", () => {
    const done = reduceFlow(streaming, { type: "ai", generation: 2, event: { type: "done", text: "x", sources: [] } }).state;
    expect(() => reduceFlow(done, { type: "ai", generation: 2, event: { type: "delta", text: "y" } })).toThrow("delta im Zustand answered");
  });
});

describe("reduceFlow: key changes", () => {
  const withError = (kind: string): FlowState => ({
    ...showing,
    shown: shownCapture({ status: "error", error: { kind, message: "m" } as never, text: "" }),
  });
  const notice = "API-Schlüssel gespeichert. Neu aufnehmen, um ihn zu nutzen.";

  it.each([
    ["missingKey", "keychain", notice],
    ["keychain", "keychain", notice],
    ["unauthorized", "keychain", notice],
    ["network", "keychain", null],
    ["missingKey", "environment", null],
    ["missingKey", null, null],
  ])("after a %s error a key from %s gives notice %s", (kind, source, expected) => {
    const state = { ...withError(kind), notice: "alt" };
    const { state: next, effects } = reduceFlow(state, { type: "keyChanged", source: source as never });
    expect(next.notice).toBe(expected);
    expect(next.shown).toBe(state.shown);
    expect(effects).toEqual([]);
  });

  it("keeps the same state when there is no notice to clear", () => {
    const result = reduceFlow(showing, { type: "keyChanged", source: "keychain" });
    expect(result.state).toBe(showing);
  });
});
