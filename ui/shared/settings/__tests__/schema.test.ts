// @vitest-environment node
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, test } from "vitest";
import { canonicalAccelerator } from "../canonical-accelerator";
import { defaultSettings } from "../defaults";
import { overlaySchema, toIssueList, validateSettings } from "../schema";
import { effortAllowsWebSearch, shortcutKeys } from "../tables";

/** A mutable copy of the defaults with `change` applied. */
function documentWith(change: (doc: any) => void = () => {}): any {
  const doc = structuredClone(defaultSettings) as any;
  change(doc);
  return doc;
}

function issuesOf(value: unknown) {
  const result = validateSettings(value);
  return result.ok ? [] : result.issues;
}

describe("defaults", () => {
  test("the page holds the same values in the same order as the file the native program embeds", () => {
    const file = JSON.parse(readFileSync(resolve(__dirname, "../../../../config/defaults.json"), "utf8"));
    delete file.$comment;
    expect(JSON.stringify(defaultSettings)).toBe(JSON.stringify(file));
  });

  test("pass validation, and a validated document validates to an equal one", () => {
    const once = validateSettings(defaultSettings);
    expect(once.ok).toBe(true);
    const twice = validateSettings(once.ok && once.settings);
    expect(twice).toEqual(once);
  });

  test("are frozen all the way down", () => {
    expect(Object.isFrozen(defaultSettings)).toBe(true);
    expect(Object.isFrozen(defaultSettings.templates[0])).toBe(true);
    expect(Object.isFrozen(defaultSettings.shortcuts)).toBe(true);
  });
});

describe("validateSettings", () => {
  test("drops unknown members, trims texts and keeps the schema order", () => {
    const doc = documentWith((d) => {
      d.$comment = "note";
      d.ai = { webSearch: true, model: "  gpt-x  ", reasoningEffort: "high", extra: 1 };
      d.templates[0].id = " default ";
      d.templates[0].name = "\tName\n";
    });
    const result = validateSettings(doc);
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    expect(Object.keys(result.settings)).toEqual(["version", "ai", "templates", "activeTemplateId", "shortcuts", "overlay"]);
    expect(result.settings.ai).toEqual({ model: "gpt-x", reasoningEffort: "high", webSearch: true });
    expect(Object.keys(result.settings.ai)).toEqual(["model", "reasoningEffort", "webSearch"]);
    expect(result.settings.templates[0]).toMatchObject({ id: "default", name: "Name" });
    expect(result.settings).not.toBe(doc);
  });

  const standard = (expected: string, received: string) => `Invalid input: expected ${expected}, received ${received}`;
  const effortText = 'Invalid option: expected one of "minimal"|"low"|"medium"|"high"';

  test.each<[string, unknown, { path: string; message: string }[]]>([
    ["a list instead of a document", [], [{ path: "", message: standard("object", "array") }]],
    ["null instead of a document", null, [{ path: "", message: standard("object", "null") }]],
    ["version 2", documentWith((d) => (d.version = 2)), [{ path: "version", message: "Invalid input: expected 3" }]],
    ["no ai group", documentWith((d) => delete d.ai), [{ path: "ai", message: standard("object", "undefined") }]],
    ["a model of blanks", documentWith((d) => (d.ai.model = "   ")), [{ path: "ai.model", message: "Das Modell darf nicht leer sein." }]],
    ["a model that is a number", documentWith((d) => (d.ai.model = 5)), [{ path: "ai.model", message: standard("string", "number") }]],
    ["an unknown effort", documentWith((d) => (d.ai.reasoningEffort = "max")), [{ path: "ai.reasoningEffort", message: effortText }]],
    ["web search missing", documentWith((d) => delete d.ai.webSearch), [{ path: "ai.webSearch", message: "Die Websuche muss an oder aus sein." }]],
    ["web search as text", documentWith((d) => (d.ai.webSearch = "true")), [{ path: "ai.webSearch", message: "Die Websuche muss an oder aus sein." }]],
    ["templates as an object", documentWith((d) => (d.templates = {})), [{ path: "templates", message: standard("array", "object") }]],
    ["a template that is a text", documentWith((d) => (d.templates = ["x"])), [{ path: "templates.0", message: standard("object", "string") }]],
    [
      "empty template texts",
      documentWith((d) => d.templates.push({ id: " ", name: "", instruction: "\n" })),
      [
        { path: "templates.1.id", message: "Die Vorlagen-ID darf nicht leer sein." },
        { path: "templates.1.name", message: "Der Name der Vorlage darf nicht leer sein." },
        { path: "templates.1.instruction", message: "Die Instruktion der Vorlage darf nicht leer sein." },
      ],
    ],
    ["a template without a name", documentWith((d) => delete d.templates[0].name), [{ path: "templates.0.name", message: standard("string", "undefined") }]],
    ["active id null", documentWith((d) => (d.activeTemplateId = null)), [{ path: "activeTemplateId", message: standard("string", "null") }]],
    ["shortcuts as a list", documentWith((d) => (d.shortcuts = [])), [{ path: "shortcuts", message: standard("object", "array") }]],
    ["a shortcut missing", documentWith((d) => delete d.shortcuts.region), [{ path: "shortcuts.region", message: standard("string", "undefined") }]],
    ["an empty shortcut", documentWith((d) => (d.shortcuts.interact = " ")), [{ path: "shortcuts.interact", message: "Das Kürzel darf nicht leer sein." }]],
    ["overlay missing", documentWith((d) => delete d.overlay), [{ path: "overlay", message: "Die Overlay-Einstellungen müssen ein Objekt sein." }]],
    ["overlay as a number", documentWith((d) => (d.overlay = 70)), [{ path: "overlay", message: "Die Overlay-Einstellungen müssen ein Objekt sein." }]],
    ["read opacity as text", documentWith((d) => (d.overlay.readOpacity = "70")), [{ path: "overlay.readOpacity", message: "Die Deckkraft im Lesemodus muss eine Zahl sein." }]],
    ["read opacity 100.5", documentWith((d) => (d.overlay.readOpacity = 100.5)), [{ path: "overlay.readOpacity", message: "Die Deckkraft im Lesemodus muss eine ganze Prozentzahl sein." }]],
    ["read opacity 64", documentWith((d) => (d.overlay.readOpacity = 64)), [{ path: "overlay.readOpacity", message: "Die Deckkraft im Lesemodus muss mindestens 65 % sein." }]],
    ["write opacity 101", documentWith((d) => (d.overlay.writeOpacity = 101)), [{ path: "overlay.writeOpacity", message: "Die Deckkraft im Schreibmodus darf höchstens 100 % sein." }]],
    ["write opacity missing", documentWith((d) => delete d.overlay.writeOpacity), [{ path: "overlay.writeOpacity", message: "Die Deckkraft im Schreibmodus muss eine Zahl sein." }]],
    ["web search with minimal effort", documentWith((d) => (d.ai.reasoningEffort = "minimal")), [{ path: "ai.webSearch", message: "Websuche geht nicht mit Denkaufwand „minimal“." }]],
    [
      "two ids that differ only by blanks",
      documentWith((d) => d.templates.push({ id: " default", name: "B", instruction: "C" })),
      [{ path: "templates.1.id", message: 'Die Vorlagen-ID „default" kommt doppelt vor.' }],
    ],
    [
      "an empty template list",
      documentWith((d) => (d.templates = [])),
      [
        { path: "templates", message: "Mindestens eine Vorlage ist nötig." },
        { path: "activeTemplateId", message: 'Die aktive Vorlage „default" existiert nicht.' },
      ],
    ],
    [
      "an active id that is not trimmed",
      documentWith((d) => (d.activeTemplateId = "default ")),
      [{ path: "activeTemplateId", message: 'Die aktive Vorlage „default " existiert nicht.' }],
    ],
    [
      "fullscreen and region on one combination",
      documentWith((d) => {
        d.shortcuts.fullscreen = "CmdOrCtrl+Shift+1";
        d.shortcuts.region = "Shift+CommandOrControl+1";
      }),
      [{ path: "shortcuts.region", message: "Bereich hat dasselbe Kürzel wie Vollbild." }],
    ],
    [
      "three keys on one combination name their predecessor",
      documentWith((d) => {
        d.shortcuts.region = d.shortcuts.fullscreen;
        d.shortcuts.toggleOverlay = " commandorcontrol + shift + 1 ";
      }),
      [
        { path: "shortcuts.region", message: "Bereich hat dasselbe Kürzel wie Vollbild." },
        { path: "shortcuts.toggleOverlay", message: "Overlay ein/aus hat dasselbe Kürzel wie Bereich." },
      ],
    ],
    [
      "problems of members first, in member order, then the cross-field rules",
      documentWith((d) => {
        d.overlay.writeOpacity = 30;
        d.ai.model = "";
        d.ai.reasoningEffort = "minimal";
        d.shortcuts.cornerTopRight = d.shortcuts.cornerTopLeft;
      }),
      [
        { path: "ai.model", message: "Das Modell darf nicht leer sein." },
        { path: "overlay.writeOpacity", message: "Die Deckkraft im Schreibmodus muss mindestens 65 % sein." },
        { path: "ai.webSearch", message: "Websuche geht nicht mit Denkaufwand „minimal“." },
        { path: "shortcuts.cornerTopRight", message: "Ecke oben rechts hat dasselbe Kürzel wie Ecke oben links." },
      ],
    ],
    [
      "a type problem holds back every cross-field rule",
      documentWith((d) => {
        d.overlay.readOpacity = "80";
        d.templates.push({ id: "default", name: "x", instruction: "y" });
        d.shortcuts.region = d.shortcuts.fullscreen;
      }),
      [{ path: "overlay.readOpacity", message: "Die Deckkraft im Lesemodus muss eine Zahl sein." }],
    ],
  ])("%s", (_name, value, expected) => {
    expect(issuesOf(value)).toEqual(expected);
  });

  test.each([
    ["read opacity 67 (off the slider step)", documentWith((d) => (d.overlay.readOpacity = 67))],
    ["web search off with minimal effort", documentWith((d) => ((d.ai.reasoningEffort = "minimal"), (d.ai.webSearch = false)))],
    ["region Super+Shift+1 beside CommandOrControl+Shift+1", documentWith((d) => (d.shortcuts.region = "Super+Shift+1"))],
    ["opacities at both bounds", documentWith((d) => ((d.overlay.readOpacity = 65), (d.overlay.writeOpacity = 100)))],
  ])("accepts %s", (_name, value) => {
    expect(validateSettings(value).ok).toBe(true);
  });

  test("never throws, whatever it is given", () => {
    for (const value of [undefined, 0, "x", true, Symbol("s"), () => 1, new Date(), { version: 3, ai: [] }]) {
      expect(() => validateSettings(value)).not.toThrow();
    }
  });
});

test("overlaySchema has the same texts, and toIssueList joins its paths", () => {
  const result = overlaySchema.safeParse({ readOpacity: 90, writeOpacity: 60.5 });
  expect(result.success).toBe(false);
  if (result.success) return;
  expect(toIssueList(result.error.issues)).toEqual([
    { path: "writeOpacity", message: "Die Deckkraft im Schreibmodus muss eine ganze Prozentzahl sein." },
  ]);
});

test("only the efforts of web-search.json refuse web search", () => {
  const rule = JSON.parse(readFileSync(resolve(__dirname, "../../../../config/web-search.json"), "utf8"));
  expect(rule.unsupportedEfforts).toEqual(["minimal"]);
  expect(["minimal", "low", "medium", "high", "Minimal"].map(effortAllowsWebSearch)).toEqual([false, true, true, true, true]);
});

test.each([
  ["", ""],
  ["A", "a"],
  ["Alt+Shift+Control+K", "alt+control+shift+k"],
  ["Shift+CmdOrCtrl+1", "commandorcontrol+shift+1"],
  ["Control+Shift+U", "control+shift+u"],
  [" ctrl + OPTION + Command + x ", "alt+control+super+x"],
  ["CmdOrControl+Shift+Enter", "commandorcontrol+shift+enter"],
  ["CommandOrCtrl+Space", "commandorcontrol+space"],
  ["Meta+AltGr+Return", "altgr+meta+return"],
  ["Super+Shift+1", "shift+super+1"],
  ["Shift+Digit1", "shift+digit1"],
  ["Shift+Control", "shift+control"],
])("canonicalAccelerator(%j) is %j", (text, canonical) => {
  expect(canonicalAccelerator(text)).toBe(canonical);
});

test("every shortcut key has a default", () => {
  expect(Object.keys(defaultSettings.shortcuts)).toEqual([...shortcutKeys]);
});
