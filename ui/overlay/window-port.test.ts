// The overlay's native calls as the window shell and the command table receive them.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeNative } from "../test/support/fakeNative";
import { askCapture, askFollowUp } from "./ask";
import { subscribeCapture } from "./capture-events";
import type { FlowEvent } from "./types";
import { overlayWindowPort } from "./window-port";

let native: FakeNative;
beforeEach(() => {
  native = new FakeNative();
});
afterEach(() => native.dispose());

const names = () => native.calls.map((call) => call.name);

describe("overlay window port", () => {
  it("switches the window in the order ignore cursor, focusable, focus", async () => {
    for (const name of ["plugin:window|set_ignore_cursor_events", "plugin:window|set_focusable"]) native.on(name, { value: null });
    native.on("overlay_take_foreground", { value: true }).on("overlay_restore_foreground", { value: false });
    await overlayWindowPort.setInteractive(true);
    await overlayWindowPort.setInteractive(false);
    expect(native.calls.map((call) => [call.name, call.args])).toEqual([
      ["plugin:window|set_ignore_cursor_events", { value: false }],
      ["plugin:window|set_focusable", { value: true }],
      ["overlay_take_foreground", {}],
      ["plugin:window|set_ignore_cursor_events", { value: true }],
      ["plugin:window|set_focusable", { value: false }],
      ["overlay_restore_foreground", {}],
    ]);
  });

  it("stops a mode switch at the first refused step", async () => {
    native.on("plugin:window|set_ignore_cursor_events", { reject: "Command plugin:window|set_ignore_cursor_events not allowed by ACL", status: 403 });
    await expect(overlayWindowPort.setInteractive(true)).rejects.toBe("Command plugin:window|set_ignore_cursor_events not allowed by ACL");
    expect(names()).toEqual(["plugin:window|set_ignore_cursor_events"]);
  });

  it("places the window from the monitor the native side reports", async () => {
    native.on("overlay_cursor_area", { value: { workArea: { x: 0, y: 25, width: 1440, height: 875 }, scaleFactor: 1 } });
    native.on("overlay_window_area", { value: { workArea: { x: 1440, y: 0, width: 1920, height: 1080 }, scaleFactor: 1 } });
    native.on("overlay_set_bounds", { value: null });
    expect(await overlayWindowPort.placeOnCursorMonitor("topRight")).toEqual({ x: 1000, y: 37, width: 428, height: 525 });
    await overlayWindowPort.placeOnWindowMonitor("bottomLeft");
    expect(native.callsOf("overlay_set_bounds").map((call) => call.args)).toEqual([
      { x: 1000, y: 37, width: 428, height: 525 },
      { x: 1452, y: 420, width: 428, height: 648 },
    ]);
  });

  it("does not place the window when the pointer is over no monitor", async () => {
    native.on("overlay_cursor_area", { reject: "Kein Monitor unter dem Mauszeiger (5000, 20)." });
    await expect(overlayWindowPort.placeOnCursorMonitor("topLeft")).rejects.toBe("Kein Monitor unter dem Mauszeiger (5000, 20).");
    expect(names()).toEqual(["overlay_cursor_area"]);
  });

  it("reads a refused capture-exclusion check as an error answer", async () => {
    native.on("overlay_capture_affinity", { reject: "Overlay-Fenster fehlt." });
    expect(await overlayWindowPort.readCaptureAffinity()).toEqual({ kind: "error", message: "Overlay-Fenster fehlt." });
    native.on("overlay_capture_affinity", { value: { kind: "unverifiable" } });
    expect(await overlayWindowPort.readCaptureAffinity()).toEqual({ kind: "unverifiable" });
  });

  it("hears shortcut events addressed to the overlay window", async () => {
    native.on("plugin:event|listen", { value: 7 });
    const payloads: unknown[] = [];
    await overlayWindowPort.onOverlayEvent("overlay://corner", (payload) => payloads.push(payload));
    const [listen] = native.callsOf("plugin:event|listen");
    expect(listen!.args).toMatchObject({ event: "overlay://corner", target: { kind: "WebviewWindow", label: "overlay" } });
    native.deliver(listen!.args.handler as number, { event: "overlay://corner", id: 7, payload: "bottomLeft" });
    expect(payloads).toEqual(["bottomLeft"]);
  });
});

describe("asking", () => {
  it.each([
    ["capture_ask", askCapture, { captureId: 3, region: null, model: "m", reasoningEffort: "low", instructions: "i", webSearch: false }],
    [
      "capture_follow_up",
      askFollowUp,
      { captureId: 3, question: "q", history: [{ question: null, answer: "a" }], model: "m", reasoningEffort: "low", instructions: "i", webSearch: false },
    ],
  ] as const)("%s sends the request with a channel and hands on its messages until the end", async (name, ask, request) => {
    native.on(name, { value: null });
    const messages: unknown[] = [];
    await ask(request as never, (message) => messages.push(message));
    const [call] = native.callsOf(name);
    expect(call!.args.request).toEqual(request);
    const channel = Number(/^__CHANNEL__:(\d+)$/.exec(String(call!.args.onEvent))![1]);
    native.deliver(channel, { type: "started", requestId: 1, keySource: "environment", model: "m" });
    native.deliver(channel, { type: "done", text: "x", sources: [] });
    native.deliver(channel, { type: "delta", text: "zu spät" });
    expect(messages.map((message) => (message as { type: string }).type)).toEqual(["started", "done"]);
    expect(native.callbacks.has(channel)).toBe(false);
  });

  it("fails with the command's rejection and drops the channel", async () => {
    native.on("capture_ask", { reject: "capture_ask: Argument request fehlt" });
    await expect(askCapture({} as never, () => {})).rejects.toBe("capture_ask: Argument request fehlt");
    expect(native.callbacks.size).toBe(0);
  });
});

describe("subscribeCapture", () => {
  const events = ["capture://started", "capture://captured", "capture://failed", "selection://end", "ai://key-changed"];

  it("turns the five events into flow events and removes all five at once", async () => {
    let id = 0;
    native.on("plugin:event|listen", () => ({ value: ++id })).on("plugin:event|unlisten", { value: null });
    const dispatched: FlowEvent[] = [];
    const unsubscribe = await subscribeCapture((event) => dispatched.push(event));
    const listens = native.callsOf("plugin:event|listen");
    expect(listens.map((call) => [call.args.event, call.args.target])).toEqual([
      ...events.slice(0, 4).map((event) => [event, { kind: "WebviewWindow", label: "overlay" }]),
      ["ai://key-changed", { kind: "Any" }],
    ]);
    const payloads = [
      { captureId: 1, mode: "region" },
      { captureId: 1 },
      { captureId: 1, message: "kein Hauptbildschirm" },
      { captureId: 1, result: { kind: "cancelled" } },
      { source: "keychain" },
    ];
    listens.forEach((call, index) => native.deliver(call.args.handler as number, { event: events[index], id: index + 1, payload: payloads[index] }));
    expect(dispatched).toEqual([
      { type: "captureStarted", captureId: 1, mode: "region" },
      { type: "captured", captureId: 1 },
      { type: "captureFailed", captureId: 1, message: "kein Hauptbildschirm" },
      { type: "selectionEnded", captureId: 1, result: { kind: "cancelled" } },
      { type: "keyChanged", source: "keychain" },
    ]);
    unsubscribe();
    expect(native.callsOf("plugin:event|unlisten").map((call) => call.args.event)).toEqual(events);
  });

  it("fails as a whole and removes the ones made when one cannot be made", async () => {
    let id = 0;
    native
      .on("plugin:event|listen", (call) => (call.args.event === "capture://failed" ? { reject: "Listener voll" } : { value: ++id }))
      .on("plugin:event|unlisten", { value: null });
    await expect(subscribeCapture(() => {})).rejects.toBe("Listener voll");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(native.callsOf("plugin:event|unlisten")).toHaveLength(4);
  });
});
