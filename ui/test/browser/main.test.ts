// The main page in WebKitGTK: the shortcuts in effect, the settings dialog, a saved template
// edit reaching the store and the shortcut service in order, and a taken shortcut blocking.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Harness } from "./harness";
import type { Answer, Scenario } from "./server";

let harness: Harness;

const savedShortcuts = [
  "CommandOrControl+Shift+1",
  "CommandOrControl+Shift+2",
  "CommandOrControl+Shift+Space",
  "CommandOrControl+Shift+Enter",
  "Control+Shift+U",
  "Control+Shift+I",
  "Control+Shift+J",
  "Control+Shift+K",
];

/** A first start (no file yet) on a quiet program; the saved shortcuts are this program's own. */
function scenario(extraProbes: Record<string, Answer> = {}): Scenario {
  const owned = Object.fromEntries(
    savedShortcuts.map((text, index): [string, Answer] => [text, { value: { status: "ownedByApp", canonical: `own-${index}` } }]),
  );
  return {
    answers: {
      "plugin:app|version": { value: "0.2.3" },
      "plugin:store|load": { value: 1 },
      "plugin:store|get": { value: [null, false] },
      "plugin:store|set": { value: null },
      "plugin:store|save": { value: null },
      "plugin:updater|check": { value: null },
      existing_store_file: { value: null },
      shortcut_failures: { value: [] },
      shortcuts_apply: { value: [] },
      screen_capture_access: { value: { status: "notRequired" } },
      legacy_install_present: { value: false },
      ai_key_source: { value: "keychain" },
      ai_list_models: { value: [] },
      shortcut_probe: {
        byArg: "accelerator",
        cases: { ...owned, ...extraProbes },
        otherwise: { value: { status: "free", canonical: "typed-on-the-way" } },
      },
    },
  };
}

/** Clicks an element, found by a CSS selector and optionally its text, with the real pointer. */
async function click(css: string, text?: string): Promise<void> {
  const centre = await harness.session.waitFor<{ x: number; y: number }>(
    "var css = arguments[0], text = arguments[1];" +
      "var el = Array.prototype.find.call(document.querySelectorAll(css), function (e) {" +
      "  return text === null || e.textContent.trim() === text; });" +
      "if (!el) return null; el.scrollIntoView({ block: 'center' });" +
      "var r = el.getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };",
    [css, text ?? null],
    `${css} ${text ?? ""}`,
  );
  await harness.session.pointer([
    { type: "pointerMove", x: centre.x, y: centre.y },
    { type: "pointerDown", button: 0 },
    { type: "pointerUp", button: 0 },
  ]);
}

/** Types into a field: at its end, or over its whole text. */
async function typeInto(css: string, text: string, replace = false): Promise<void> {
  await harness.session.waitFor(
    "var el = document.querySelector(arguments[0]); if (!el) return false; el.focus();" +
      "if (arguments[1]) el.select(); else el.setSelectionRange(el.value.length, el.value.length); return document.activeElement === el;",
    [css, replace],
    `focus on ${css}`,
  );
  await harness.session.keys(text);
}

function text(script: string, args: unknown[] = []): Promise<string> {
  return harness.session.execute<string>(script, args);
}

async function openSettings(): Promise<void> {
  await harness.open("index.html", scenario({ "Alt+F9": { value: { status: "taken", canonical: "alt+f9", message: "xbindkeys" } } }));
  await harness.session.waitFor("return !!document.getElementById('shortcuts-heading');", [], "the shortcut list");
  await click("button", "Einstellungen");
  await harness.session.waitFor("return !!document.querySelector('[role=dialog] [role=tab]');", [], "the settings dialog");
}

beforeAll(async () => {
  harness = await Harness.start();
});

afterAll(async () => {
  await harness?.close();
});

describe("main page", () => {
  it("shows the default shortcuts as key caps with German key names", async () => {
    await harness.open("index.html", scenario());
    await harness.session.waitFor("return !!document.getElementById('shortcuts-heading');", [], "the shortcut list");
    const rows = await harness.session.execute<string[][]>(
      "return Array.prototype.map.call(document.querySelectorAll('[aria-labelledby=shortcuts-heading] li'), function (li) {" +
        "  return [li.querySelector('span').textContent].concat(Array.prototype.map.call(li.querySelectorAll('kbd'), function (k) { return k.textContent; })); });",
    );
    expect(rows).toEqual([
      ["Vollbild", "Strg", "Umschalt", "1"],
      ["Bereich", "Strg", "Umschalt", "2"],
      ["Overlay ein/aus", "Strg", "Umschalt", "Leertaste"],
      ["Schreibmodus ein/aus", "Strg", "Umschalt", "Enter"],
      ["Ecke oben links", "Strg", "Umschalt", "U"],
      ["Ecke oben rechts", "Strg", "Umschalt", "I"],
      ["Ecke unten links", "Strg", "Umschalt", "J"],
      ["Ecke unten rechts", "Strg", "Umschalt", "K"],
      ["Auswahl abbrechen", "Esc"],
    ]);
    expect(await text("return document.querySelector('h1').textContent;")).toBe("Quorvane");
    const startOrder = (await harness.calls())
      .map((call) => (call.name === "plugin:event|listen" ? `listen ${String(call.args.event)}` : call.name))
      .filter((name) =>
        ["plugin:app|version", "shortcut_failures", "listen shortcuts://applied", "screen_capture_access", "plugin:store|load", "plugin:updater|check", "legacy_install_present"].includes(name),
      );
    expect(startOrder).toEqual([
      "plugin:app|version",
      "shortcut_failures",
      "listen shortcuts://applied",
      "screen_capture_access",
      "plugin:store|load",
      "plugin:updater|check",
      "legacy_install_present",
    ]);
    expect(await harness.probe()).toEqual({ errors: [], violations: [] });
  });

  it("wraps a failed update check's message between words, not inside them", async () => {
    const message =
      "Keine Update-Quelle eingerichtet: Diese Ausgabe des Programms wurde ohne Update-Adresse gebaut und kann nicht nach Updates suchen.";
    const base = scenario();
    await harness.open("index.html", { answers: { ...base.answers, "plugin:updater|check": { reject: message } } });
    const split = await harness.session.waitFor<string[] | null>(
      "var p = Array.prototype.find.call(document.querySelectorAll('[role=status] p'), function (e) { return /Update-Quelle/.test(e.textContent); });" +
        "if (!p) return null; var node = p.firstChild, text = node.textContent, out = [], re = /\\S+/g, m;" +
        "while ((m = re.exec(text))) { var r = document.createRange(); r.setStart(node, m.index); r.setEnd(node, m.index + m[0].length);" +
        "  var tops = {}; Array.prototype.forEach.call(r.getClientRects(), function (c) { if (c.width > 0) tops[Math.round(c.top)] = 1; });" +
        "  if (Object.keys(tops).length > 1) out.push(m[0]); }" +
        "return out;",
      [],
      "the update error line",
    );
    expect(split).toEqual([]);
  });

  it("keeps the update row to its space and the shortcut list in view, with the longest texts of the update server", async () => {
    const digits = "7".repeat(200_000);
    const base = scenario();
    const measure =
      "var status = document.querySelector('[role=status]'), list = document.getElementById('shortcuts-heading');" +
      "if (!status || !list || status.textContent.indexOf(arguments[0]) < 0) return null;" +
      "var label = status.firstElementChild.firstElementChild, p = status.querySelector('p');" +
      "var main = document.querySelector('main').getBoundingClientRect(), footer = document.querySelector('footer').getBoundingClientRect();" +
      "var button = status.querySelector('button').getBoundingClientRect();" +
      "return { labelHeight: label.getBoundingClientRect().height, lineHeight: parseFloat(getComputedStyle(status).lineHeight)," +
      "  messageHeight: p ? p.getBoundingClientRect().height : 0, messageScrollHeight: p ? p.scrollHeight : 0," +
      "  messageRight: p ? p.getBoundingClientRect().right : 0," +
      "  footerHeight: footer.height, listBottom: list.getBoundingClientRect().bottom, mainBottom: main.bottom," +
      "  buttonRight: button.right, width: document.documentElement.clientWidth, height: window.innerHeight };";
    type Box = {
      labelHeight: number;
      lineHeight: number;
      messageHeight: number;
      messageScrollHeight: number;
      messageRight: number;
      footerHeight: number;
      listBottom: number;
      mainBottom: number;
      buttonRight: number;
      width: number;
      height: number;
    };
    const cases: Array<{ what: string; answer: Answer; shown: string }> = [
      {
        // The longest failure text the updater makes: the offered version cut at 200 characters.
        what: "the longest failure text of the updater",
        answer: { reject: `Ungültige Update-Beschreibung: „${"7".repeat(200)}…“ ist keine Versionsnummer` },
        shown: "Update-Prüfung fehlgeschlagen",
      },
      {
        what: "an offered version of 200,000 digits",
        answer: { value: { rid: 1, currentVersion: "0.2.3", version: digits, date: null, body: null, rawJson: {} } },
        shown: "verfügbar",
      },
    ];
    for (const { what, answer, shown } of cases) {
      await harness.open("index.html", { answers: { ...base.answers, "plugin:updater|check": answer } });
      const box = await harness.session.waitFor<Box>(measure, [shown], what);
      // The label keeps to one line; the message shows whole, within the window; the button stays in the window.
      expect(box.labelHeight, what).toBeLessThanOrEqual(box.lineHeight + 1);
      expect(box.messageScrollHeight, what).toBeLessThanOrEqual(box.messageHeight + 1);
      expect(box.messageRight, what).toBeLessThanOrEqual(box.width);
      expect(box.buttonRight, what).toBeLessThanOrEqual(box.width);
      expect(box.footerHeight, what).toBeLessThan(box.height / 4);
      // The shortcut list's heading is still in view above the footer.
      expect(box.listBottom, what).toBeLessThanOrEqual(box.mainBottom);
    }
  });

  it("opens the settings dialog on „KI“", async () => {
    await openSettings();
    expect(await text("return document.querySelector('[role=dialog] h2').textContent;")).toBe("Einstellungen");
    expect(await text("return document.querySelector('[role=tab][aria-selected=true]').textContent;")).toBe("KI");
    expect(await text("return document.querySelector('label[for=effort]').textContent;")).toBe("Denkaufwand");
  });

  it("saves a template edit: store set, store save, then shortcuts_apply", async () => {
    await openSettings();
    await click("[role=tab]", "Vorlagen");
    await harness.session.waitFor("return !!document.getElementById('template-name-0');", [], "the template cards");
    await typeInto("#template-name-0", " 2");
    await harness.session.waitFor("return !document.querySelector('button[type=submit]').disabled;", [], "Speichern enabled");
    await click("button[type=submit]");
    await harness.waitForCalls("shortcuts_apply");
    const calls = (await harness.calls()).filter((call) =>
      ["plugin:store|set", "plugin:store|save", "shortcuts_apply"].includes(call.name),
    );
    // The first start wrote the defaults (set, save); the edit follows.
    expect(calls.map((call) => call.name)).toEqual([
      "plugin:store|set",
      "plugin:store|save",
      "plugin:store|set",
      "plugin:store|save",
      "shortcuts_apply",
    ]);
    const stored = calls[2]!.args as { key: string; value: { templates: Array<{ name: string }> } };
    expect(stored.key).toBe("settings");
    expect(stored.value.templates[0]!.name).toBe("Bildschirm erklären 2");
    await harness.session.waitFor("return document.querySelector('button[type=submit]').disabled;", [], "Speichern disabled again");
    expect(await text("return document.querySelector('[role=tab][aria-selected=true]').textContent;")).toBe("Vorlagen");
    expect(await harness.probe()).toEqual({ errors: [], violations: [] });
  });

  it("a shortcut taken by another program blocks saving", async () => {
    await openSettings();
    await click("[role=tab]", "Kürzel");
    await harness.session.waitFor("return !!document.getElementById('shortcut-region');", [], "the shortcut rows");
    await typeInto("#shortcut-region", "Alt+F9", true);
    const status = await harness.session.waitFor<string>(
      "var t = document.getElementById('shortcut-region-check').textContent; return t.indexOf('Von einem') === 0 ? t : null;",
      [],
      "the conflict text",
    );
    expect(status).toBe("Von einem anderen Programm belegt (xbindkeys).");
    expect(await harness.session.execute("return document.getElementById('shortcut-region').getAttribute('aria-invalid');")).toBe("true");
    expect(await harness.session.execute("return document.querySelector('button[type=submit]').disabled;")).toBe(true);
  });
});
