import { describe, expect, it, vi } from "vitest";
import { defaultSettings, type SettingsStore, type StoreChange } from "../shared/settings";
import { interactShortcutOf, overlayOpacityOf, watchSettings, type WatchBackend } from "./settings-watch";

describe("interactShortcutOf", () => {
  const fallback = defaultSettings.shortcuts.interact;
  it.each<[string, unknown, string | null]>([
    ["nothing stored", undefined, fallback],
    ["no object", "x", fallback],
    ["no shortcuts group", { version: 3 }, fallback],
    ["shortcuts not an object", { shortcuts: [] }, null],
    ["no interact", { shortcuts: { region: "Alt+R" } }, fallback],
    ["a text, trimmed", { shortcuts: { interact: "  Alt+W " } }, "Alt+W"],
    ["only blanks", { shortcuts: { interact: "   " } }, ""],
    ["a number", { shortcuts: { interact: 5 } }, null],
  ])("%s", (_name, value, expected) => {
    expect(interactShortcutOf(value)).toBe(expected);
  });
});

describe("overlayOpacityOf", () => {
  it.each<[string, unknown, unknown]>([
    ["nothing stored", undefined, { valid: true, read: 65, write: 85 }],
    ["a list", [], { valid: true, read: 65, write: 85 }],
    ["stored values", { version: 3, overlay: { readOpacity: 70, writeOpacity: 100 } }, { valid: true, read: 70, write: 100 }],
    ["only readOpacity", { version: 3, overlay: { readOpacity: 90 } }, { valid: true, read: 90, write: 85 }],
    ["a version 1 opacity", { version: 1, overlay: { opacity: 80 } }, { valid: true, read: 80, write: 80 }],
    ["a version above 3", { version: 9, overlay: { readOpacity: 70, writeOpacity: 75 } }, { valid: true, read: 70, write: 75 }],
    ["a version that is a text", { version: "3" }, { valid: false, message: 'Ungültige Schema-Version: "3"' }],
    ["a negative version", { version: -1 }, { valid: false, message: "Ungültige Schema-Version: -1" }],
  ])("%s", (_name, value, expected) => {
    expect(overlayOpacityOf(value)).toEqual(expected);
  });

  it.each([
    [{ readOpacity: 50, writeOpacity: 85 }],
    [{ readOpacity: 70.5, writeOpacity: 85 }],
    [{ readOpacity: 70, writeOpacity: "hoch" }],
  ])("refuses %j with the schema's first message", (overlay) => {
    const result = overlayOpacityOf({ version: 3, overlay });
    expect(result).toMatchObject({ valid: false, message: expect.any(String) });
    expect((result as { message: string }).message).not.toBe("");
  });
});

function fakeBackend(initial: unknown, readFails?: string) {
  let handler: (change: StoreChange) => void = () => {};
  let release!: () => void;
  const readGate = new Promise<void>((resolve) => (release = resolve));
  const unlisten = vi.fn();
  const store: SettingsStore = {
    rid: 4,
    get: async () => {
      await readGate;
      if (readFails) throw readFails;
      return initial;
    },
    set: async () => {},
    save: async () => {},
  };
  const backend: WatchBackend = {
    openSettingsStore: async () => store,
    onStoreChange: async (h) => {
      handler = h;
      return unlisten;
    },
  };
  const change = (value: unknown, extra: Partial<StoreChange> = {}) =>
    handler({ path: "/x/settings.json", resourceId: 4, key: "settings", value, exists: value !== undefined, ...extra });
  return { backend, change, unlisten, release };
}

describe("watchSettings", () => {
  it("delivers the current value, then every change of the key settings of its store", async () => {
    const fake = fakeBackend({ shortcuts: { interact: "Alt+A" } });
    const seen: unknown[] = [];
    const watching = watchSettings(interactShortcutOf, (value) => seen.push(value), fake.backend);
    fake.release();
    const stop = await watching;
    fake.change({ shortcuts: { interact: "Alt+B" } });
    fake.change({ shortcuts: { interact: "Alt+C" } }, { key: "andere" });
    fake.change({ shortcuts: { interact: "Alt+D" } }, { resourceId: 5 });
    fake.change(undefined);
    expect(seen).toEqual(["Alt+A", "Alt+B", "CommandOrControl+Shift+Enter"]);
    stop();
    expect(fake.unlisten).toHaveBeenCalledTimes(1);
  });

  it("does not let the first read overwrite a change that came before it answered", async () => {
    const fake = fakeBackend({ shortcuts: { interact: "Alt+Alt" } });
    const seen: unknown[] = [];
    const watching = watchSettings(interactShortcutOf, (value) => seen.push(value), fake.backend);
    await new Promise((resolve) => setTimeout(resolve, 0));
    fake.change({ shortcuts: { interact: "Alt+Neu" } });
    fake.release();
    await watching;
    expect(seen).toEqual(["Alt+Neu"]);
  });

  it("removes its subscription and fails when the first read fails", async () => {
    const fake = fakeBackend(undefined, "Datei gesperrt");
    const watching = watchSettings(interactShortcutOf, () => {}, fake.backend);
    fake.release();
    await expect(watching).rejects.toBe("Datei gesperrt");
    expect(fake.unlisten).toHaveBeenCalledTimes(1);
  });
});
