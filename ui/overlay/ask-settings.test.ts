import { describe, expect, it } from "vitest";
import { defaultSettings, type SettingsStore } from "../shared/settings";
import { loadAskSettings } from "./ask-settings";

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
