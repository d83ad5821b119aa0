// @vitest-environment node
import { describe, expect, test } from "vitest";
import { defaultSettings } from "../defaults";
import { readStoredSettings } from "../migrations";
import { repairSettings } from "../repair";
import { validateSettings, type SettingsIssue } from "../schema";

function documentWith(change: (doc: any) => void): any {
  const doc = structuredClone(defaultSettings) as any;
  change(doc);
  return doc;
}

/** Repairs a stored value with the problems that reading it reports, as the main page does. */
function repairStored(value: unknown) {
  const read = readStoredSettings(value);
  if (read.ok) throw new Error("the value is valid");
  return repairSettings(value, read.issues);
}

describe("repairSettings", () => {
  test.each<[string, unknown]>([
    ["a list", [1, 2]],
    ["a text", "oops"],
    ["null", null],
  ])("of %s gives the defaults", (_name, value) => {
    expect(repairStored(value)).toEqual(defaultSettings);
  });

  test("a problem of the whole document gives the defaults", () => {
    const doc = documentWith((d) => (d.ai.model = "own"));
    expect(repairSettings(doc, [{ path: "", message: "x" }])).toEqual(defaultSettings);
  });

  test("an empty model resets the whole ai group and nothing else", () => {
    const doc = documentWith((d) => {
      d.ai = { model: " ", reasoningEffort: "high", webSearch: false };
      d.shortcuts.region = "Alt+R";
      d.overlay.readOpacity = 90;
      d.templates.push({ id: "mine", name: "Mine", instruction: "Do" });
    });
    expect(repairStored(doc)).toEqual({ ...doc, ai: defaultSettings.ai });
  });

  test("one bad opacity resets both", () => {
    const doc = documentWith((d) => (d.overlay = { readOpacity: 66, writeOpacity: 20 }));
    expect(repairStored(doc).overlay).toEqual(defaultSettings.overlay);
  });

  test("a shortcut on another key's default: resetting it does not help, so the other key is reset too", () => {
    const doc = documentWith((d) => {
      d.shortcuts.fullscreen = "Control+Shift+U";
      d.shortcuts.interact = "Alt+I";
    });
    expect(readStoredSettings(doc)).toMatchObject({ issues: [{ path: "shortcuts.cornerTopLeft" }] });
    const repaired = repairStored(doc);
    expect(repaired.shortcuts).toEqual({ ...defaultSettings.shortcuts, interact: "Alt+I" });
  });

  test("of two templates with one id keeps the first and the active id", () => {
    const doc = documentWith((d) => {
      d.templates = [
        { id: "a", name: "First", instruction: "1" },
        { id: "a", name: "Second", instruction: "2" },
        { id: "b", name: "Third", instruction: "3" },
      ];
      d.activeTemplateId = "a";
    });
    const repaired = repairStored(doc);
    expect(repaired.templates.map((t) => t.name)).toEqual(["First", "Third"]);
    expect(repaired.activeTemplateId).toBe("a");
  });

  test("dropping the active template makes the first remaining one active", () => {
    const doc = documentWith((d) => {
      d.templates = [
        { id: "a", name: "A", instruction: "1" },
        { id: "b", name: "", instruction: "2" },
      ];
      d.activeTemplateId = "b";
    });
    const repaired = repairStored(doc);
    expect(repaired.templates.map((t) => t.id)).toEqual(["a"]);
    expect(repaired.activeTemplateId).toBe("a");
  });

  test("an empty template list gives the default list and the active id default", () => {
    const doc = documentWith((d) => {
      d.templates = [];
      d.activeTemplateId = "gone";
    });
    const repaired = repairStored(doc);
    expect(repaired.templates).toEqual(defaultSettings.templates);
    expect(repaired.activeTemplateId).toBe("default");
  });

  test("dropping every named template falls back to the default list", () => {
    const doc = documentWith((d) => (d.templates = [{ id: "", name: "", instruction: "" }]));
    const repaired = repairStored(doc);
    expect(repaired.templates).toEqual(defaultSettings.templates);
    expect(repaired.activeTemplateId).toBe("default");
  });

  test("an invalid schema version is replaced and the rest kept", () => {
    const doc = documentWith((d) => {
      d.version = "3";
      d.ai.model = "own";
    });
    const repaired = repairStored(doc);
    expect(repaired.version).toBe(3);
    expect(repaired.ai.model).toBe("own");
  });

  test("the result is a valid document", () => {
    const doc = documentWith((d) => {
      d.ai.reasoningEffort = "minimal";
      d.shortcuts.region = d.shortcuts.fullscreen;
      d.shortcuts.toggleOverlay = d.shortcuts.fullscreen;
      d.overlay.writeOpacity = "x";
    });
    const read = readStoredSettings(doc) as { issues: SettingsIssue[] };
    // The type problem hides the cross-field ones until it is mended: the repair passes again.
    expect(read.issues.map((i) => i.path)).toEqual(["overlay.writeOpacity"]);
    const repaired = repairSettings(doc, read.issues);
    expect(validateSettings(repaired).ok).toBe(true);
    expect(repaired.ai).toEqual(defaultSettings.ai);
    expect(repaired.shortcuts).toEqual(defaultSettings.shortcuts);
    expect(repaired.overlay).toEqual(defaultSettings.overlay);
  });

  test("a newer document is refused with its text", () => {
    expect(() => repairSettings({ version: 9 }, [])).toThrowError(
      "Die Einstellungen stammen von einer neueren Version der App (Schema 9, diese App kennt 3). Sie werden nicht verändert.",
    );
  });

  test("gives up after the last pass with the remaining problems as JSON", () => {
    const issues = [{ path: "version", message: "kaputt" }];
    expect(() => repairSettings(documentWith(() => {}), issues, 15)).toThrowError(
      'Einstellungen nicht reparierbar: [{"path":"version","message":"kaputt"}]',
    );
    // Pass 14 still runs and mends the document.
    expect(repairSettings(documentWith((d) => (d.ai.model = "")), [{ path: "ai.model", message: "x" }], 14)).toEqual(defaultSettings);
  });
});
