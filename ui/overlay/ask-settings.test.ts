import { describe, expect, it, vi } from "vitest";
import { defaultSettings, type SettingsStore } from "../shared/settings";
import { AskSettingsReader, loadAskSettings } from "./ask-settings";
import type { AskSettings } from "./types";

function storeWith(value: unknown): () => Promise<SettingsStore> {
  const store: SettingsStore = {
    rid: 1,
    get: async (key) => (key === "settings" ? value : undefined),
    set: async () => {
      throw new Error("the overlay never writes");
    },
    save: async () => {
      throw new Error("the overlay never writes");
    },
  };
  return async () => store;
}

const stored = {
  ...structuredClone(defaultSettings),
  ai: { model: "  gpt-eigen ", reasoningEffort: "high", webSearch: false },
  templates: [
    { id: "a", name: "A", instruction: "Erste" },
    { id: "b", name: "B", instruction: "  Zweite  " },
  ],
  activeTemplateId: "b",
};

describe("loadAskSettings", () => {
  it("takes model, effort, web search and the active template's instruction, trimmed", async () => {
    expect(await loadAskSettings(storeWith(stored))).toEqual({
      model: "gpt-eigen",
      reasoningEffort: "high",
      instructions: "Zweite",
      webSearch: false,
    });
  });

  it("brings an older document up to date in memory", async () => {
    const { shortcuts: _s, overlay: _o, ...rest } = stored;
    expect(await loadAskSettings(storeWith({ ...rest, version: 2 }))).toMatchObject({ model: "gpt-eigen", instructions: "Zweite" });
  });

  it.each<[string, unknown, string]>([
    ["nothing stored", undefined, "Keine Einstellungen gespeichert (Grund im Hauptfenster)."],
    ["no object", [1, 2], "Einstellungen: Die gespeicherten Einstellungen sind kein Objekt."],
    [
      "a newer version",
      { ...stored, version: 4 },
      "version: Die Einstellungen stammen von einer neueren Version der App (Schema 4, diese App kennt 3). Sie werden nicht verändert.",
    ],
    ["a broken version", { ...stored, version: "3" }, 'version: Ungültige Schema-Version: "3"'],
    [
      "a missing active template",
      { ...stored, activeTemplateId: "c" },
      'activeTemplateId: Die aktive Vorlage „c" existiert nicht.',
    ],
  ])("fails for %s", async (_name, value, message) => {
    await expect(loadAskSettings(storeWith(value))).rejects.toThrow(message);
  });

  it("joins several issues", async () => {
    const failure = loadAskSettings(storeWith({ ...stored, ai: { model: "", reasoningEffort: "sehr", webSearch: true } }));
    await expect(failure).rejects.toThrow(/^ai\.\w+: .+; ai\.\w+: /);
  });
});

describe("AskSettingsReader", () => {
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  /** A reader over numbered reads ("read 1", "read 2", …) and a change signal the test fires. */
  async function reader(subscription: "in place" | "pending" | "failed" = "in place") {
    let reads = 0;
    const load = vi.fn(async (): Promise<AskSettings> => {
      reads += 1;
      return { model: `read ${reads}`, reasoningEffort: "low", instructions: "i", webSearch: false };
    });
    let change = () => {};
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const subscribe = (handler: () => void) => {
      change = handler;
      if (subscription === "failed") return Promise.reject(new Error("kein Ereignis"));
      return subscription === "pending" ? new Promise<() => unknown>(() => {}) : Promise.resolve(() => {});
    };
    const settings = new AskSettingsReader(load, subscribe);
    await settle();
    errors.mockRestore();
    return { settings, load, change: () => change(), model: async () => (await settings.read()).model };
  }

  it("hands out the read started when the capture began, once", async () => {
    const r = await reader();
    r.settings.prepare();
    expect(r.load).toHaveBeenCalledTimes(1);
    expect(await r.model()).toBe("read 1");
    expect(await r.model()).toBe("read 2"); // taken: the next ask reads afresh
  });

  it.each([
    ["a saved change came after the read began", "in place", true],
    ["changes are not followed yet", "pending", false],
    ["changes cannot be followed", "failed", false],
  ] as const)("reads afresh when %s", async (_name, subscription, changed) => {
    const r = await reader(subscription);
    r.settings.prepare();
    if (changed) r.change();
    const reads = r.load.mock.calls.length;
    await r.model();
    expect(r.load).toHaveBeenCalledTimes(reads + 1);
  });

  it("hands a failed read ahead to the ask", async () => {
    const load = vi.fn(async (): Promise<AskSettings> => Promise.reject(new Error("Keine Einstellungen gespeichert (Grund im Hauptfenster).")));
    const settings = new AskSettingsReader(load, async () => () => {});
    await settle();
    settings.prepare();
    await settle();
    await expect(settings.read()).rejects.toThrow("Keine Einstellungen gespeichert");
    expect(load).toHaveBeenCalledTimes(1);
  });
});
