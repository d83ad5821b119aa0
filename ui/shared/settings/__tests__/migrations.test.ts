// @vitest-environment node
import { describe, expect, test } from "vitest";
import { defaultSettings } from "../defaults";
import {
  fillFromDefaults,
  migrateFromVersion1,
  migrateFromVersion2,
  migrateSettings,
  readSchemaVersion,
  readStoredSettings,
} from "../migrations";

const oldInstruction = "Beschreibe kurz, was auf dem Bildschirm zu sehen ist, und beantworte eine sichtbare Frage.";
const newInstruction = defaultSettings.templates[0].instruction;

test.each<[unknown, number | null]>([
  [undefined, 0],
  [0, 0],
  [1, 1],
  [2, 2],
  [3, 3],
  [7, 7],
  [2.5, null],
  [-1, null],
  ["3", null],
  [null, null],
  [true, null],
])("readSchemaVersion of version %j is %j", (version, expected) => {
  expect(readSchemaVersion(version === undefined ? {} : { version })).toBe(expected);
});

describe("migrateSettings", () => {
  test.each<[string, Record<string, unknown>, Record<string, unknown>, string[]]>([
    [
      "version 1 with the old default opacity gets both new defaults",
      { version: 1, overlay: { opacity: 75 } },
      { overlay: { readOpacity: 65, writeOpacity: 85 } },
      ["overlay.opacity"],
    ],
    [
      "version 1 with opacity 90 uses it for both",
      { version: 1, overlay: { opacity: 90 } },
      { overlay: { readOpacity: 90, writeOpacity: 90 } },
      ["overlay.opacity"],
    ],
    [
      "version 1 keeps a stored write opacity",
      { version: 1, overlay: { opacity: 90, writeOpacity: 70 } },
      { overlay: { readOpacity: 90, writeOpacity: 70 } },
      ["overlay.opacity"],
    ],
    [
      "version 1 carries an opacity of the wrong type on to validation",
      { version: 1, overlay: { opacity: "80" } },
      { overlay: { readOpacity: "80", writeOpacity: "80" } },
      ["overlay.opacity"],
    ],
    [
      "version 2 with the old model pair gets the current pair",
      { version: 2, ai: { model: "gpt-5-mini", reasoningEffort: "low", webSearch: false } },
      { ai: { model: "gpt-6.1-sol", reasoningEffort: "medium", webSearch: false } },
      ["ai.model", "ai.reasoningEffort"],
    ],
    [
      "version 2 with only the old model keeps both",
      { version: 2, ai: { model: "gpt-5-mini", reasoningEffort: "high", webSearch: true } },
      { ai: { model: "gpt-5-mini", reasoningEffort: "high", webSearch: true } },
      [],
    ],
    [
      "version 2 without web search and effort minimal gets web search off",
      { version: 2, ai: { model: "m", reasoningEffort: "minimal" } },
      { ai: { model: "m", reasoningEffort: "minimal", webSearch: false } },
      ["ai.webSearch"],
    ],
    [
      "version 2 without web search and effort low gets the default on",
      { version: 2, ai: { model: "m", reasoningEffort: "low" } },
      { ai: { model: "m", reasoningEffort: "low", webSearch: true } },
      [],
    ],
    [
      "version 2 with the old pair and no web search: pair first, then web search stays default",
      { version: 2, ai: { model: "gpt-5-mini", reasoningEffort: "low" } },
      { ai: { model: "gpt-6.1-sol", reasoningEffort: "medium", webSearch: true } },
      ["ai.model", "ai.reasoningEffort"],
    ],
    [
      "version 2 templates with the old default instruction get the new one, others stay",
      {
        version: 2,
        templates: [
          { id: "a", name: "A", instruction: "mine" },
          { id: "b", name: "B", instruction: oldInstruction },
          { id: "c", name: "C", instruction: `${oldInstruction} ` },
          "not a template",
        ],
        activeTemplateId: "b",
      },
      {
        templates: [
          { id: "a", name: "A", instruction: "mine" },
          { id: "b", name: "B", instruction: newInstruction },
          { id: "c", name: "C", instruction: `${oldInstruction} ` },
          "not a template",
        ],
        activeTemplateId: "b",
      },
      ["templates.1.instruction"],
    ],
    [
      "a document without version runs both migrations",
      {
        overlay: { opacity: 75 },
        ai: { model: "gpt-5-mini", reasoningEffort: "low" },
        templates: [{ id: "t", name: "T", instruction: oldInstruction }],
        activeTemplateId: "t",
      },
      {
        overlay: { readOpacity: 65, writeOpacity: 85 },
        ai: { model: "gpt-6.1-sol", reasoningEffort: "medium", webSearch: true },
        templates: [{ id: "t", name: "T", instruction: newInstruction }],
      },
      ["overlay.opacity", "ai.model", "ai.reasoningEffort", "templates.0.instruction"],
    ],
    [
      "version 3 keeps an overlay opacity member and runs no migration",
      { version: 3, overlay: { opacity: 90 }, ai: { model: "gpt-5-mini", reasoningEffort: "low" } },
      {
        overlay: { readOpacity: 65, writeOpacity: 85, opacity: 90 },
        ai: { model: "gpt-5-mini", reasoningEffort: "low", webSearch: true },
      },
      [],
    ],
  ])("%s", (_name, stored, expected, migrated) => {
    const result = migrateSettings(stored);
    expect(result.raw.version).toBe(3);
    expect(result.raw).toMatchObject(expected);
    expect(result.migrated).toEqual(migrated);
  });

  test("leaves its input untouched", () => {
    const stored = { version: 1, overlay: { opacity: 90 }, ai: { model: "gpt-5-mini", reasoningEffort: "low" } };
    const copy = structuredClone(stored);
    migrateSettings(stored);
    expect(stored).toEqual(copy);
  });

  test("the single migrations leave documents without their members unchanged", () => {
    expect(migrateFromVersion1({ overlay: 3 })).toEqual({ raw: { overlay: 3 }, migrated: [] });
    expect(migrateFromVersion2({ ai: "x", templates: 1 })).toEqual({ raw: { ai: "x", templates: 1 }, migrated: [] });
  });
});

describe("fillFromDefaults", () => {
  test("lays stored members over the defaults, groups member by member", () => {
    const filled = fillFromDefaults({
      version: 3,
      ai: { model: "own" },
      shortcuts: { region: "Alt+R" },
      overlay: null,
      templates: [],
      unknown: 1,
    });
    expect(filled.ai).toEqual({ ...defaultSettings.ai, model: "own" });
    expect(filled.shortcuts).toEqual({ ...defaultSettings.shortcuts, region: "Alt+R" });
    expect(filled.overlay).toBeNull();
    expect(filled.templates).toEqual([]);
    expect(filled.activeTemplateId).toBe("default");
    expect(filled.unknown).toBe(1);
    (filled.ai as Record<string, unknown>).webSearch = false;
    expect(defaultSettings.ai.webSearch).toBe(true);
  });
});

describe("readStoredSettings", () => {
  test("nothing stored gives the defaults, fresh", () => {
    expect(readStoredSettings(undefined)).toEqual({ ok: true, settings: defaultSettings, fresh: true, migrated: [] });
  });

  test("an older document is accepted with its migrated fields", () => {
    const read = readStoredSettings({ version: 2, ai: { model: "gpt-5-mini", reasoningEffort: "low", webSearch: true } });
    expect(read).toEqual({ ok: true, settings: defaultSettings, fresh: false, migrated: ["ai.model", "ai.reasoningEffort"] });
  });

  const invalidVersion = (text: string) => ({
    ok: false,
    newerVersion: false,
    issues: [{ path: "version", message: `Ungültige Schema-Version: ${text}` }],
  });

  test.each<[string, unknown, unknown]>([
    ["null", null, { ok: false, newerVersion: false, issues: [{ path: "", message: "Die gespeicherten Einstellungen sind kein Objekt." }] }],
    ["a list", [defaultSettings], { ok: false, newerVersion: false, issues: [{ path: "", message: "Die gespeicherten Einstellungen sind kein Objekt." }] }],
    ["a text", "settings", { ok: false, newerVersion: false, issues: [{ path: "", message: "Die gespeicherten Einstellungen sind kein Objekt." }] }],
    ["version 2.5", { version: 2.5 }, invalidVersion("2.5")],
    ["version -1", { version: -1 }, invalidVersion("-1")],
    ['version "3"', { ...defaultSettings, version: "3" }, invalidVersion('"3"')],
    ["version null", { version: null }, invalidVersion("null")],
    [
      "version 4",
      { ...defaultSettings, version: 4 },
      {
        ok: false,
        newerVersion: true,
        issues: [
          {
            path: "version",
            message: "Die Einstellungen stammen von einer neueren Version der App (Schema 4, diese App kennt 3). Sie werden nicht verändert.",
          },
        ],
      },
    ],
    [
      "an invalid document, whose migration list is dropped",
      { version: 1, overlay: { opacity: 20 } },
      {
        ok: false,
        newerVersion: false,
        issues: [
          { path: "overlay.readOpacity", message: "Die Deckkraft im Lesemodus muss mindestens 65 % sein." },
          { path: "overlay.writeOpacity", message: "Die Deckkraft im Schreibmodus muss mindestens 65 % sein." },
        ],
      },
    ],
  ])("refuses %s", (_name, value, expected) => {
    expect(readStoredSettings(value)).toEqual(expected);
  });
});
