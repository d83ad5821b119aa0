import "../../test-support/slow-machine";
import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import { defaultSettings } from "../defaults";
import type { Settings } from "../schema";
import type { SettingsBackend, SettingsStore, StoreChange } from "../store";
import { useSettings } from "../use-settings";

type Failing = "open" | "get" | "existing" | "set" | "save" | "apply" | "listen";

/**
 * The native side as the hook sees it: one store file with one open store,
 * change notices to every listener, and a log of every call in order.
 */
class FakeNative implements SettingsBackend {
  readonly calls: string[] = [];
  readonly rid = 7;
  /** What the open store holds under "settings" (absent: undefined). */
  value: unknown;
  /** What the file on disk holds under "settings". */
  fileValue: unknown;
  fileExists: boolean;
  failing = new Set<Failing>();
  listeners = new Set<(change: StoreChange) => void>();
  /** Hold `open` and `listen` until released, to end the page before loading ends. */
  openGate: Promise<void> = Promise.resolve();
  listenGate: Promise<void> = Promise.resolve();

  constructor({ stored, fileExists }: { stored?: unknown; fileExists?: boolean } = {}) {
    this.value = stored;
    this.fileValue = stored;
    this.fileExists = fileExists ?? stored !== undefined;
  }

  private step(name: Failing, text: string) {
    this.calls.push(name);
    if (this.failing.has(name)) throw text;
  }

  async openSettingsStore(): Promise<SettingsStore> {
    await this.openGate;
    this.step("open", "Speicher nicht geöffnet");
    const native = this;
    return {
      rid: this.rid,
      async get(key) {
        native.step("get", "Lesen fehlgeschlagen");
        return key === "settings" ? structuredClone(native.value) : undefined;
      },
      async set(key, value) {
        native.step("set", "Setzen fehlgeschlagen");
        native.value = structuredClone(value);
        native.notify({ path: "settings.json", resourceId: native.rid, key, value, exists: true });
      },
      async save() {
        native.step("save", "Datei gesperrt");
        native.fileValue = structuredClone(native.value);
        native.fileExists = true;
      },
    };
  }

  async existingStoreFile(name: string) {
    this.step("existing", "Ordner nicht lesbar");
    return this.fileExists ? `/home/u/.local/share/de.qelvani.tessaloop/${name}` : null;
  }

  async applyShortcuts() {
    this.step("apply", "Hotkey-Dienst fehlt");
    return [];
  }

  async onStoreChange(handler: (change: StoreChange) => void) {
    await this.listenGate;
    this.step("listen", "Ereignis nicht abonniert");
    this.listeners.add(handler);
    return () => {
      this.calls.push("unlisten");
      this.listeners.delete(handler);
    };
  }

  notify(change: StoreChange) {
    for (const listener of [...this.listeners]) listener(change);
  }
}

function documentWith(change: (doc: any) => void): Settings {
  const doc = structuredClone(defaultSettings) as any;
  change(doc);
  return doc;
}

async function loaded(native: FakeNative) {
  const hook = renderHook(() => useSettings(native));
  await waitFor(() => expect(hook.result.current.state.status).not.toBe("loading"));
  return hook;
}

describe("loading", () => {
  test("a first start writes the defaults to a new file", async () => {
    const native = new FakeNative();
    const { result } = await loaded(native);
    expect(result.current.state).toEqual({ status: "ready", settings: defaultSettings });
    expect(native.calls).toEqual(["open", "get", "existing", "set", "save", "listen"]);
    expect(native.fileValue).toEqual(defaultSettings);
    expect(result.current.migration).toBeNull();
  });

  test("a file that exists but holds no readable settings is never overwritten", async () => {
    const native = new FakeNative({ fileExists: true });
    const { result } = await loaded(native);
    expect(result.current.state).toEqual({
      status: "unreadable",
      message:
        "/home/u/.local/share/de.qelvani.tessaloop/settings.json existiert, enthält aber keine lesbaren Einstellungen (beschädigt, gesperrt oder ohne Eintrag „settings“). Die Datei wird nicht überschrieben. Datei reparieren oder umbenennen (dann gelten die Vorgaben) und die App neu starten.",
    });
    expect(native.calls).toEqual(["open", "get", "existing"]);
    expect(await result.current.save(defaultSettings)).toEqual([
      { path: "", message: "Speichern nicht möglich (Zustand: unreadable)." },
    ]);
    expect(native.calls).not.toContain("set");
  });

  test("a migrated document is written back once, with its report", async () => {
    const stored = { version: 2, ai: { model: "gpt-5-mini", reasoningEffort: "low", webSearch: false } };
    const native = new FakeNative({ stored });
    const { result } = await loaded(native);
    const migrated = documentWith((d) => (d.ai.webSearch = false));
    expect(result.current.state).toEqual({ status: "ready", settings: migrated });
    expect(result.current.migration).toEqual({ fields: ["ai.model", "ai.reasoningEffort"], error: null });
    expect(native.calls).toEqual(["open", "get", "set", "save", "listen"]);
    expect(native.fileValue).toEqual(migrated);
  });

  test("a failed write-back is reported and loading goes on", async () => {
    const native = new FakeNative({ stored: { version: 1, overlay: { opacity: 90 } } });
    native.failing.add("save");
    const { result } = await loaded(native);
    expect(result.current.state).toMatchObject({ status: "ready", settings: { overlay: { readOpacity: 90, writeOpacity: 90 } } });
    expect(result.current.migration).toEqual({
      fields: ["overlay.opacity"],
      error: "Umgestellte Einstellungen nicht in die Datei geschrieben: Datei gesperrt",
    });
  });

  test.each([
    ["a version 3 document", documentWith((d) => (d.ai.model = "own"))],
    ["an older document without old defaults", { version: 2, ai: { model: "own", reasoningEffort: "high", webSearch: true } }],
  ])("%s is not written at load", async (_name, stored) => {
    const native = new FakeNative({ stored });
    const { result } = await loaded(native);
    expect(result.current.state.status).toBe("ready");
    expect(native.calls).toEqual(["open", "get", "listen"]);
    expect(native.fileValue).toEqual(stored);
  });

  test("a newer document is refused: never saved, never repaired", async () => {
    const stored = { ...defaultSettings, version: 4 };
    const native = new FakeNative({ stored });
    const { result } = await loaded(native);
    expect(result.current.state).toEqual({
      status: "newer",
      issues: [
        {
          path: "version",
          message: "Die Einstellungen stammen von einer neueren Version der App (Schema 4, diese App kennt 3). Sie werden nicht verändert.",
        },
      ],
    });
    expect(await result.current.save(defaultSettings)).toEqual([{ path: "", message: "Speichern nicht möglich (Zustand: newer)." }]);
    expect(await result.current.repair()).toEqual([]);
    expect(native.calls).toEqual(["open", "get", "listen"]);
  });

  test.each<[Failing, string]>([
    ["open", "Speicher nicht geöffnet"],
    ["get", "Lesen fehlgeschlagen"],
    ["existing", "Ordner nicht lesbar"],
    ["save", "Datei gesperrt"],
    ["listen", "Ereignis nicht abonniert"],
  ])("a failing %s makes the settings unreadable", async (step, message) => {
    const native = new FakeNative();
    native.failing.add(step);
    const { result } = await loaded(native);
    expect(result.current.state).toEqual({ status: "unreadable", message });
  });

  test("an exception's message, without its name, is the unreadable text", async () => {
    const native = new FakeNative();
    native.openSettingsStore = async () => {
      throw new TypeError("kaputt");
    };
    const { result } = await loaded(native);
    expect(result.current.state).toEqual({ status: "unreadable", message: "kaputt" });
  });

  test("a page that goes away before loading ends drops the results", async () => {
    const native = new FakeNative({ stored: { version: 1, overlay: { opacity: 90 } } });
    let release!: () => void;
    native.openGate = new Promise((resolve) => (release = resolve));
    const { result, unmount } = renderHook(() => useSettings(native));
    unmount();
    release();
    await waitFor(() => expect(native.calls).toEqual(["open"]));
    expect(result.current.state.status).toBe("loading");
  });

  test("a subscription made after the page went away is released at once", async () => {
    const native = new FakeNative({ stored: documentWith(() => {}) });
    let release!: () => void;
    native.listenGate = new Promise((resolve) => (release = resolve));
    const { result, unmount } = renderHook(() => useSettings(native));
    await waitFor(() => expect(native.calls).toEqual(["open", "get"]));
    unmount();
    release();
    await waitFor(() => expect(native.calls).toEqual(["open", "get", "listen", "unlisten"]));
    expect(native.listeners.size).toBe(0);
    expect(result.current.state.status).toBe("loading");
  });

  test("teardown releases the subscription", async () => {
    const native = new FakeNative();
    const { unmount } = await loaded(native);
    expect(native.listeners.size).toBe(1);
    unmount();
    expect(native.listeners.size).toBe(0);
  });
});

describe("following changes", () => {
  test("only notices of this store and this key count; a removed key gives the defaults", async () => {
    const native = new FakeNative({ stored: documentWith((d) => (d.ai.model = "own")) });
    const { result } = await loaded(native);
    const changed = documentWith((d) => (d.ai.model = "other"));

    act(() => native.notify({ path: "settings.json", resourceId: 8, key: "settings", value: changed, exists: true }));
    act(() => native.notify({ path: "settings.json", resourceId: 7, key: "other", value: changed, exists: true }));
    expect(result.current.state).toMatchObject({ status: "ready", settings: { ai: { model: "own" } } });

    act(() => native.notify({ path: "settings.json", resourceId: 7, key: "settings", value: changed, exists: true }));
    expect(result.current.state).toMatchObject({ status: "ready", settings: { ai: { model: "other" } } });

    act(() => native.notify({ path: "settings.json", resourceId: 7, key: "settings", value: [], exists: true }));
    expect(result.current.state).toMatchObject({ status: "invalid", raw: [] });

    act(() => native.notify({ path: "settings.json", resourceId: 7, key: "settings", value: null, exists: false }));
    expect(result.current.state).toEqual({ status: "ready", settings: defaultSettings });
    expect(result.current.migration).toBeNull();
    expect(native.calls).toEqual(["open", "get", "listen"]);
  });
});

describe("saving", () => {
  test("sets, saves, then applies the shortcuts", async () => {
    const native = new FakeNative({ stored: documentWith(() => {}) });
    const { result } = await loaded(native);
    native.calls.length = 0;
    const edited = documentWith((d) => (d.ai.model = "  edited  "));
    let answer: unknown;
    await act(async () => {
      answer = await result.current.save(edited);
    });
    expect(answer).toEqual([]);
    expect(native.calls).toEqual(["set", "save", "apply"]);
    expect(native.fileValue).toMatchObject({ ai: { model: "edited" } });
    expect(result.current.state).toMatchObject({ status: "ready", settings: { ai: { model: "edited" } } });
  });

  test("problems are answered and nothing is written", async () => {
    const native = new FakeNative({ stored: documentWith(() => {}) });
    const { result } = await loaded(native);
    native.calls.length = 0;
    const answer = await result.current.save(documentWith((d) => (d.shortcuts.region = d.shortcuts.fullscreen)));
    expect(answer).toEqual([{ path: "shortcuts.region", message: "Bereich hat dasselbe Kürzel wie Vollbild." }]);
    expect(native.calls).toEqual([]);
  });

  test.each<[Failing, string[]]>([
    ["set", ["set"]],
    ["save", ["set", "save"]],
  ])("a failing %s answers one problem and applies nothing", async (step, calls) => {
    const native = new FakeNative({ stored: documentWith(() => {}) });
    const { result } = await loaded(native);
    native.calls.length = 0;
    native.failing.add(step);
    const message = step === "set" ? "Setzen fehlgeschlagen" : "Datei gesperrt";
    let answer: unknown;
    await act(async () => {
      answer = await result.current.save(documentWith((d) => (d.ai.model = "new")));
    });
    expect(answer).toEqual([{ path: "", message: `Speichern fehlgeschlagen: ${message}` }]);
    expect(native.calls).toEqual(calls);
    expect(native.fileValue).toMatchObject({ ai: { model: defaultSettings.ai.model } });
  });

  test("a failed shortcut update keeps the saved document and answers one problem at shortcuts", async () => {
    const native = new FakeNative({ stored: documentWith(() => {}) });
    const { result } = await loaded(native);
    native.failing.add("apply");
    let answer: unknown;
    await act(async () => {
      answer = await result.current.save(documentWith((d) => (d.shortcuts.region = "Alt+R")));
    });
    expect(answer).toEqual([{ path: "shortcuts", message: "Kürzel nicht übernommen: Hotkey-Dienst fehlt" }]);
    expect(native.fileValue).toMatchObject({ shortcuts: { region: "Alt+R" } });
    expect(result.current.state).toMatchObject({ status: "ready", settings: { shortcuts: { region: "Alt+R" } } });
  });
});

describe("repairing", () => {
  test("an invalid document is repaired, saved and the shortcuts applied", async () => {
    const stored = documentWith((d) => {
      d.ai.model = "";
      d.shortcuts.region = "Alt+R";
    });
    const native = new FakeNative({ stored });
    const { result } = await loaded(native);
    expect(result.current.state).toEqual({
      status: "invalid",
      issues: [{ path: "ai.model", message: "Das Modell darf nicht leer sein." }],
      raw: stored,
    });
    native.calls.length = 0;
    let answer: unknown;
    await act(async () => {
      answer = await result.current.repair();
    });
    expect(answer).toEqual([]);
    expect(native.calls).toEqual(["set", "save", "apply"]);
    const repaired = documentWith((d) => (d.shortcuts.region = "Alt+R"));
    expect(native.fileValue).toEqual(repaired);
    expect(result.current.state).toEqual({ status: "ready", settings: repaired });
  });

  test("repair of a ready document does nothing", async () => {
    const native = new FakeNative({ stored: documentWith(() => {}) });
    const { result } = await loaded(native);
    native.calls.length = 0;
    expect(await result.current.repair()).toEqual([]);
    expect(native.calls).toEqual([]);
  });
});
