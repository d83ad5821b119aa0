import "../../test-support/slow-machine";
import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, expect, test } from "vitest";
import { FakeNative } from "../../../test/support/fakeNative";
import { defaultSettings } from "../defaults";
import { useSettings } from "../use-settings";

let native: FakeNative;
let file: { settings?: unknown };

beforeEach(() => {
  native = new FakeNative();
  file = {};
  let stored: unknown;
  let listener = 0;
  native
    .on("plugin:store|load", { value: 5 })
    .on("plugin:store|get", () => ({ value: stored === undefined ? [null, false] : [stored, true] }))
    .on("plugin:store|set", (call) => {
      stored = call.args.value;
      return { value: null };
    })
    .on("plugin:store|save", () => {
      file.settings = stored;
      return { value: null };
    })
    .on("existing_store_file", { value: null })
    .on("plugin:event|listen", () => ({ value: ++listener }))
    .on("plugin:event|unlisten", { value: null })
    .on("shortcuts_apply", { value: [] });
});

afterEach(() => native.dispose());

test("the main page's settings run over the store and command transport in order", async () => {
  const { result, unmount } = renderHook(() => useSettings());
  await waitFor(() => expect(result.current.state.status).toBe("ready"));

  expect(native.calls.map((call) => [call.name, call.args])).toEqual([
    ["plugin:store|load", { path: "settings.json", options: { autoSave: false, defaults: {} } }],
    ["plugin:store|get", { rid: 5, key: "settings" }],
    ["existing_store_file", { name: "settings.json" }],
    ["plugin:store|set", { rid: 5, key: "settings", value: defaultSettings }],
    ["plugin:store|save", { rid: 5 }],
    ["plugin:event|listen", { event: "store://change", target: { kind: "Any" }, handler: expect.any(Number) }],
  ]);
  expect(file.settings).toEqual(defaultSettings);

  // A change notice from another page reaches the state through the registered handler.
  const handler = native.callsOf("plugin:event|listen")[0]!.args.handler as number;
  const changed = { ...defaultSettings, activeTemplateId: "default", ai: { ...defaultSettings.ai, model: "other" } };
  act(() =>
    native.deliver(handler, {
      event: "store://change",
      id: 1,
      payload: { path: "settings.json", resourceId: 5, key: "settings", value: changed, exists: true },
    }),
  );
  expect(result.current.state).toMatchObject({ status: "ready", settings: { ai: { model: "other" } } });

  native.calls.length = 0;
  await act(async () => {
    expect(await result.current.save(changed)).toEqual([]);
  });
  expect(native.calls.map((call) => call.name)).toEqual(["plugin:store|set", "plugin:store|save", "shortcuts_apply"]);

  unmount();
  expect(native.calls.at(-1)).toMatchObject({ name: "plugin:event|unlisten", args: { event: "store://change", eventId: 1 } });
});

test("a rejected store operation's text becomes the unreadable message", async () => {
  native.on("plugin:store|load", { reject: "Command plugin:store|load not allowed by ACL", status: 403 });
  const { result } = renderHook(() => useSettings());
  await waitFor(() => expect(result.current.state.status).toBe("unreadable"));
  expect(result.current.state).toEqual({ status: "unreadable", message: "Command plugin:store|load not allowed by ACL" });
});
