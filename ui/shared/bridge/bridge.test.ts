import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeNative } from "../../test/support/fakeNative";
import {
  Channel,
  Store,
  currentWindowLabel,
  emit,
  emitTo,
  eventsReady,
  failureText,
  getCurrentWindow,
  getVersion,
  invoke,
  listen,
  once,
} from "./index";

let native: FakeNative;

beforeEach(() => {
  native = new FakeNative();
});

afterEach(() => {
  native.dispose();
});

describe("invoke", () => {
  it("posts the JSON arguments to the percent-encoded command URL", async () => {
    native.on("plugin:store|get", { value: [1, true] });
    await invoke("plugin:store|get", { rid: 3, key: "settings" });
    expect(native.calls).toEqual([
      {
        name: "plugin:store|get",
        args: { rid: 3, key: "settings" },
        url: "ipc://localhost/plugin%3Astore%7Cget",
        method: "POST",
      },
    ]);
  });

  it.each([
    ["a JSON value", { value: { a: [1, "ü"] } }, { a: [1, "ü"] }],
    ["null", { value: null }, null],
    ["false", { value: false }, false],
  ])("resolves with %s", async (_label, answer, expected) => {
    native.on("cmd", answer);
    await expect(invoke("cmd")).resolves.toEqual(expected);
  });

  it("resolves raw bytes as an ArrayBuffer", async () => {
    native.on("selection_image", { bytes: new Uint8Array([0xff, 0xd8, 0x00, 0xff, 0xd9]) });
    const answer = await invoke<ArrayBuffer>("selection_image", { captureId: 7 });
    expect(answer).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(answer)]).toEqual([0xff, 0xd8, 0x00, 0xff, 0xd9]);
  });

  it.each([
    ["a text rejection unchanged", { reject: "Aufnahme 3 ist nicht vorhanden" }, "Aufnahme 3 ist nicht vorhanden"],
    [
      "an AI error object unchanged",
      { reject: { kind: "network", message: "Netzwerkfehler" }, status: 500 },
      { kind: "network", message: "Netzwerkfehler" },
    ],
    ["a plain-text error body as its text", { rejectText: "Body too large", status: 413 }, "Body too large"],
    ["an empty error body with the status", { rejectText: "", status: 500 }, "Befehl cmd fehlgeschlagen (HTTP 500)"],
  ])("rejects with %s", async (_label, answer, expected) => {
    native.on("cmd", answer as never);
    await expect(invoke("cmd")).rejects.toEqual(expected);
  });

  it("rejects with an Error naming the command when the request never arrives", async () => {
    native.on("cmd", { networkError: "Load failed" });
    const failure = await invoke("cmd").catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect(failureText(failure)).toBe("Error: Befehl cmd nicht zustellbar: Load failed");
  });

  it("rejects without sending when the arguments cannot be serialised", async () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(invoke("cmd", cyclic)).rejects.toBeInstanceOf(TypeError);
    expect(native.calls).toEqual([]);
  });

  it("refuses a success answer that is not JSON", async () => {
    vi.stubGlobal("fetch", async () => new Response("<html>", { status: 200, headers: { "Content-Type": "text/html" } }));
    await expect(invoke("cmd")).rejects.toThrow("Antwort auf cmd ist kein JSON");
  });
});

describe("Channel", () => {
  it("serialises as its id and hands messages over in order until closed", async () => {
    native.on("ai_ask", { value: null });
    const seen: unknown[] = [];
    const channel = new Channel<{ type: string }>((message) => seen.push(message));
    await invoke("ai_ask", { request: {}, onEvent: channel });
    expect(native.calls[0]!.args.onEvent).toBe(`__CHANNEL__:${channel.id}`);

    for (let i = 0; i < 100; i++) native.deliver(channel.id, { type: "delta", i });
    channel.close();
    native.deliver(channel.id, { type: "late" });
    expect(seen).toHaveLength(100);
    expect(seen.map((m) => (m as { i: number }).i)).toEqual([...Array(100).keys()]);
    expect(native.callbacks.has(channel.id)).toBe(false);
  });

  it("gives each channel its own id", () => {
    const a = new Channel();
    const b = new Channel();
    expect(a.id).not.toBe(b.id);
    expect(JSON.stringify({ a, b })).toBe(`{"a":"__CHANNEL__:${a.id}","b":"__CHANNEL__:${b.id}"}`);
  });
});

describe("events", () => {
  it("listens with a registered handler id, delivers events and unlistens once", async () => {
    native.on("plugin:event|listen", { value: 42 }).on("plugin:event|unlisten", { value: null });
    const payloads: unknown[] = [];
    const unlisten = await listen<{ captureId: number }>("selection://start", (event) => payloads.push(event.payload), {
      target: "selection",
    });
    const listenArgs = native.callsOf("plugin:event|listen")[0]!.args;
    expect(listenArgs).toMatchObject({ event: "selection://start", target: { kind: "WebviewWindow", label: "selection" } });
    const handlerId = listenArgs.handler as number;

    native.deliver(handlerId, { event: "selection://start", id: 42, payload: { captureId: 5 } });
    unlisten();
    unlisten();
    native.deliver(handlerId, { event: "selection://start", id: 42, payload: { captureId: 6 } });

    expect(payloads).toEqual([{ captureId: 5 }]);
    expect(native.callsOf("plugin:event|unlisten").map((c) => c.args)).toEqual([{ event: "selection://start", eventId: 42 }]);
  });

  it("listens to any sender by default", async () => {
    native.on("plugin:event|listen", { value: 1 });
    await listen("store://change", () => {});
    expect(native.calls[0]!.args.target).toEqual({ kind: "Any" });
  });

  it("drops the handler and rejects when the listener is refused", async () => {
    native.on("plugin:event|listen", { reject: "Command plugin:event|listen not allowed by ACL", status: 403 });
    await expect(listen("x", () => {})).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    expect(native.callbacks.size).toBe(0);
  });

  it("gives the page's ready sign as one command without arguments, and passes its refusal on", async () => {
    native.on("plugin:event|ready", { value: null });
    await eventsReady();
    expect(native.calls.map((c) => [c.name, c.args])).toEqual([["plugin:event|ready", {}]]);
    native.on("plugin:event|ready", { reject: "Command plugin:event|ready not allowed by ACL", status: 403 });
    await expect(eventsReady()).rejects.toBe("Command plugin:event|ready not allowed by ACL");
  });

  it("refuses event names with characters the native side refuses", async () => {
    await expect(listen("bad name", () => {})).rejects.toThrow("Ungültiger Ereignisname");
    await expect(emit("a.b")).rejects.toThrow("Ungültiger Ereignisname");
    expect(native.calls).toEqual([]);
  });

  it("once ends the subscription after the first event", async () => {
    native.on("plugin:event|listen", { value: 9 }).on("plugin:event|unlisten", { value: null });
    const seen: number[] = [];
    await once<number>("tick", (event) => seen.push(event.payload));
    const handlerId = native.calls[0]!.args.handler as number;
    native.deliver(handlerId, { event: "tick", id: 9, payload: 1 });
    native.deliver(handlerId, { event: "tick", id: 9, payload: 2 });
    expect(seen).toEqual([1]);
    expect(native.callsOf("plugin:event|unlisten")).toHaveLength(1);
  });

  it("emits to every window and to one label", async () => {
    native.on("plugin:event|emit", { value: null }).on("plugin:event|emit_to", { value: null });
    await emit("ping", { n: 1 });
    await emitTo("overlay", "ping");
    expect(native.calls.map((c) => [c.name, c.args])).toEqual([
      ["plugin:event|emit", { event: "ping", payload: { n: 1 } }],
      ["plugin:event|emit_to", { target: { kind: "WebviewWindow", label: "overlay" }, event: "ping", payload: null }],
    ]);
  });
});

describe("window and app", () => {
  it.each([
    ["/index.html", "main"],
    ["/", "main"],
    ["/overlay.html", "overlay"],
    ["/overlay", "overlay"],
    ["/selection.html", "selection"],
  ])("page %s runs in window %s", (path, label) => {
    expect(currentWindowLabel(path)).toBe(label);
  });

  it("sends the window operations of the page's own window", async () => {
    for (const name of ["show", "hide", "set_focusable", "set_ignore_cursor_events"]) {
      native.on(`plugin:window|${name}`, { value: null });
    }
    native.on("plugin:app|version", { value: "0.2.3" });
    const win = getCurrentWindow();
    await win.show();
    await win.setIgnoreCursorEvents(true);
    await win.setFocusable(false);
    await win.hide();
    await expect(getVersion()).resolves.toBe("0.2.3");
    expect(native.calls.map((c) => [c.name, c.args])).toEqual([
      ["plugin:window|show", {}],
      ["plugin:window|set_ignore_cursor_events", { value: true }],
      ["plugin:window|set_focusable", { value: false }],
      ["plugin:window|hide", {}],
      ["plugin:app|version", {}],
    ]);
  });
});

describe("Store", () => {
  it("loads, reads, writes and saves by resource id", async () => {
    native
      .on("plugin:store|load", { value: 4 })
      .on("plugin:store|get", ({ args }) => ({ value: args.key === "settings" ? [{ version: 3 }, true] : [null, false] }))
      .on("plugin:store|set", { value: null })
      .on("plugin:store|save", { value: null });
    const store = await Store.load("settings.json");
    expect(await store.get("settings")).toEqual({ version: 3 });
    expect(await store.get("other")).toBeUndefined();
    await store.set("settings", { version: 3, x: 1 });
    await store.save();
    expect(native.calls.map((c) => [c.name, c.args])).toEqual([
      ["plugin:store|load", { path: "settings.json", options: { autoSave: false, defaults: {} } }],
      ["plugin:store|get", { rid: 4, key: "settings" }],
      ["plugin:store|get", { rid: 4, key: "other" }],
      ["plugin:store|set", { rid: 4, key: "settings", value: { version: 3, x: 1 } }],
      ["plugin:store|save", { rid: 4 }],
    ]);
  });

  it("passes a failed save through as its text", async () => {
    native.on("plugin:store|load", { value: 1 }).on("plugin:store|save", { reject: "Datenträger voll" });
    const store = await Store.load("settings.json");
    await expect(store.save()).rejects.toBe("Datenträger voll");
  });

  it("follows one key of its own store only", async () => {
    native.on("plugin:store|load", { value: 4 }).on("plugin:event|listen", { value: 1 });
    const store = await Store.load("settings.json");
    const seen: unknown[] = [];
    await store.onKeyChange("settings", (value) => seen.push(value));
    const handlerId = native.callsOf("plugin:event|listen")[0]!.args.handler as number;
    const change = (payload: object) => native.deliver(handlerId, { event: "store://change", id: 1, payload });
    change({ path: "settings.json", resourceId: 4, key: "settings", value: { a: 1 }, exists: true });
    change({ path: "other.json", resourceId: 5, key: "settings", value: { a: 2 }, exists: true });
    change({ path: "settings.json", resourceId: 4, key: "other", value: 3, exists: true });
    change({ path: "settings.json", resourceId: 4, key: "settings", value: null, exists: false });
    expect(seen).toEqual([{ a: 1 }, undefined]);
  });
});

describe("failureText", () => {
  it.each([
    ["Aufnahme 3 ist nicht vorhanden", "Aufnahme 3 ist nicht vorhanden"],
    [new TypeError("x is undefined"), "TypeError: x is undefined"],
    [{ kind: "network", message: "Keine Verbindung" }, "Keine Verbindung"],
    [42, "42"],
  ])("%o reads %s", (failure, text) => {
    expect(failureText(failure)).toBe(text);
  });
});
