// The settings dialog's tab "KI" in WebKitGTK: the key badge and the model list show what the
// native side answers, Enter in the key field stores the key without submitting the form, and
// the connection test streams an answer from channel messages into its result region.
import { readFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Harness } from "./harness";
import type { Answer } from "./server";

let harness: Harness;

const ENTER = "\uE007";
const ESCAPE = "\uE00C";
const END = "\uE010";

const models = [
  { id: "gpt-6.1-sol", created: 30, snapshot: false },
  { id: "gpt-6-mini", created: 20, snapshot: false },
  { id: "gpt-6.1-sol-2026-11-02", created: 10, snapshot: true },
];

const defaultShortcuts = (
  JSON.parse(readFileSync(new URL("../../../config/defaults.json", import.meta.url), "utf8")) as { shortcuts: Record<string, string> }
).shortcuts;

const answers: Record<string, Answer | Answer[]> = {
  "plugin:app|version": { value: "0.2.3" },
  "plugin:store|load": { value: 1 },
  "plugin:store|get": { value: [null, false] },
  "plugin:store|set": { value: null },
  "plugin:store|save": { value: null },
  "plugin:updater|check": { value: null },
  existing_store_file: { value: null },
  shortcut_failures: { value: [] },
  shortcuts_apply: { value: null },
  screen_capture_access: { value: { status: "notRequired" } },
  legacy_install_present: { value: false },
  // The default shortcuts are this program's own, so the form's shortcut checks let it save.
  shortcut_probe: {
    byArg: "accelerator",
    cases: Object.fromEntries(
      Object.values(defaultShortcuts).map((text, index): [string, Answer] => [text, { value: { status: "ownedByApp", canonical: `own-${index}` } }]),
    ),
    otherwise: { value: { status: "free", canonical: "other" } },
  },
  ai_key_source: { value: "keychain" },
  ai_list_models: { value: models },
  ai_set_key: { value: "keychain" },
  ai_ask: { value: null },
  ai_cancel: { value: true },
};

/** Clicks the button whose text is `text` (inside `scope` when given) in the page. */
async function clickButton(text: string, scope = "body"): Promise<void> {
  await harness.session.waitFor(
    "var scope = arguments[0], text = arguments[1];" +
      "var b = Array.from(document.querySelectorAll(scope + ' button')).find(function (e) {" +
      "  return e.textContent.trim() === text && !e.disabled; });" +
      "if (!b) return false; b.click(); return true;",
    [scope, text],
    `the button "${text}"`,
  );
}

/** Text of the first element for a selector, once it has some. */
function textOf(css: string, what = css): Promise<string> {
  return harness.session.waitFor<string>(
    "var e = document.querySelector(arguments[0]); return e && e.textContent.trim() ? e.textContent.trim() : '';",
    [css],
    what,
  );
}

function waitForText(css: string, pattern: string, what: string): Promise<string> {
  return harness.session.waitFor<string>(
    "var e = document.querySelector(arguments[0]); var t = e ? e.textContent : '';" +
      "return t.indexOf(arguments[1]) >= 0 ? t : '';",
    [css, pattern],
    what,
  );
}

async function openAiTab(): Promise<void> {
  await harness.open("index.html", { answers });
  await clickButton("Einstellungen");
  await harness.session.waitFor("return !!document.querySelector('section[aria-label=\"API-Schlüssel\"]');", [], "the tab KI");
}

beforeAll(async () => {
  harness = await Harness.start();
});

afterAll(async () => {
  await harness?.close();
});

describe("tab KI", () => {
  it("shows the key source and the model list as the native side answers them", async () => {
    await openAiTab();
    expect(await textOf('section[aria-label="API-Schlüssel"] [data-slot="badge"]', "the key badge")).toBe("Quelle: Schlüsselbund");
    await harness.session.waitFor("return document.body.textContent.indexOf('Modelle werden geladen') < 0;", [], "the model list");
    await harness.session.execute("document.getElementById('model').focus();");
    await harness.session.keys(ENTER);
    const list = await harness.session.waitFor<{ groups: string[][]; label: string | null } | null>(
      "var c = document.querySelector('[data-slot=\"select-content\"]'); if (!c) return null;" +
        "var g = Array.from(c.querySelectorAll('[role=group]')); if (g.length < 2) return null;" +
        "return { groups: g.map(function (x) { return Array.from(x.querySelectorAll('[role=option]')).map(function (o) { return o.textContent; }); })," +
        "  label: g[1].querySelector('[data-slot=\"select-label\"]') && g[1].querySelector('[data-slot=\"select-label\"]').textContent };",
      [],
      "the open model list",
    );
    expect(list).toEqual({ groups: [["gpt-6.1-sol", "gpt-6-mini"], ["gpt-6.1-sol-2026-11-02"]], label: "Feste Versionen" });
    await harness.session.keys(ESCAPE);
    await harness.session.waitFor("return !document.querySelector('[data-slot=\"select-content\"]');", [], "the list closed");
    expect(await harness.session.execute("return !!document.querySelector('[role=dialog]');")).toBe(true);
    expect(await harness.probe()).toEqual({ errors: [], violations: [] });
  });

  it("opens a list of 100,000 models with a few rows drawn and reaches its end by the keys", async () => {
    const count = 100_000;
    const idOf = (i: number) => `gpt-5-b${String(i).padStart(5, "0")}${i % 10 === 9 ? "-2025-01-01" : ""}`;
    const many = Array.from({ length: count }, (_, i) => ({ id: idOf(i), created: count - i, snapshot: i % 10 === 9 }));
    await harness.open("index.html", { answers: { ...answers, ai_list_models: { value: many } } });
    await clickButton("Einstellungen");
    await harness.session.waitFor("return document.body.textContent.indexOf('Modelle werden geladen') < 0;", [], "the model list", 60_000);
    await harness.session.execute("document.getElementById('model').focus();");
    await harness.session.keys(ENTER);
    const drawn = await harness.session.waitFor<number>(
      "var c = document.querySelector('[role=listbox]'); return c && document.activeElement === c ? c.querySelectorAll('[role=option]').length : 0;",
      [],
      "the open model list",
    );
    expect(drawn).toBeGreaterThan(5);
    expect(drawn).toBeLessThan(40);
    await harness.session.keys(END);
    // The last model is the active choice, drawn inside the list's visible box.
    const last = await harness.session.waitFor<string>(
      "var c = document.querySelector('[role=listbox]'); var a = c && document.getElementById(c.getAttribute('aria-activedescendant'));" +
        "if (!a) return ''; var box = c.getBoundingClientRect(), r = a.getBoundingClientRect();" +
        "return r.top >= box.top && r.bottom <= box.bottom + 1 ? a.textContent : '';",
      [],
      "the last model in view",
    );
    expect(last).toBe(idOf(count - 1));
    await harness.session.keys(ENTER);
    await harness.session.waitFor("return !document.querySelector('[role=listbox]');", [], "the list closed");
    expect(await textOf("#model", "the chosen model")).toBe(idOf(count - 1));
    expect(await harness.session.execute("return document.activeElement && document.activeElement.id;")).toBe("model");
    expect(await harness.probe()).toEqual({ errors: [], violations: [] });
  });

  it("stores the key on Enter without submitting the settings form, and reloads the models on the key change", async () => {
    await openAiTab();
    await harness.waitForCalls("ai_list_models", 1);
    // An unsaved change enables "Speichern", so a submitted form would save and apply shortcuts.
    // The first start writes the defaults, which rebuilds the form: switch web search off until it stays off.
    await harness.session.waitFor(
      "var s = document.getElementById('web-search'); if (!s) return false;" +
        "if (s.getAttribute('aria-checked') === 'true') { s.click(); return false; }" +
        "return Array.from(document.querySelectorAll('button[type=submit]')).some(function (b) { return !b.disabled; });",
      [],
      "an unsaved change and an enabled save button",
      60_000,
    );
    const storeWrites = (await harness.calls()).filter((call) => call.name === "plugin:store|set").length;
    await harness.session.execute("document.getElementById('api-key').focus();");
    await harness.session.keys(`sk-test-42${ENTER}`);
    const [setKey] = await harness.waitForCalls("ai_set_key");
    expect(setKey!.args).toEqual({ secret: "sk-test-42" });
    await waitForText('section[aria-label="API-Schlüssel"]', "Im Schlüsselbund gespeichert.", "the saved line");
    expect(await harness.session.execute("return document.getElementById('api-key').value;")).toBe("");
    expect(await harness.session.execute("return document.getElementById('api-key').type;")).toBe("password");
    await harness.waitForCalls("ai_key_source", 2);
    await harness.emit("ai://key-changed", { source: "keychain" });
    await harness.waitForCalls("ai_list_models", 2);
    const names = (await harness.calls()).map((call) => call.name);
    expect(names).not.toContain("shortcuts_apply");
    expect(names.filter((name) => name === "plugin:store|set")).toHaveLength(storeWrites);
    expect(JSON.stringify((await harness.calls()).filter((c) => c.name !== "ai_set_key"))).not.toContain("sk-test-42");
    expect(await harness.session.execute("return document.body.textContent.indexOf('sk-test-42') < 0;")).toBe(true);
  });

  it("streams a connection test's answer into the result region", async () => {
    await openAiTab();
    await clickButton("Verbindung testen", 'section[aria-label="Verbindung testen"]');
    const [ask] = await harness.waitForCalls("ai_ask");
    const request = ask!.args.request as Record<string, unknown>;
    expect({ ...request, imageBase64: undefined, instructions: undefined }).toEqual({
      model: "gpt-6.1-sol",
      reasoningEffort: "medium",
      webSearch: true,
    });
    expect(String(request.instructions)).toMatch(/^Steht auf dem Bildschirm eine Frage/);
    expect(String(request.imageBase64)).toHaveLength(6064);
    const channel = ask!.args.onEvent;
    await harness.send(channel, [{ type: "started", requestId: 5, keySource: "keychain", model: "gpt-6.1-sol" }, { type: "webSearch", searching: true }]);
    await waitForText('[role=region][aria-label="Antwort"]', "Sucht im Web …", "the searching line");
    await harness.send(channel, [{ type: "webSearch", searching: false }, { type: "delta", text: "Das ergibt " }, { type: "delta", text: "**42**." }]);
    await waitForText('[role=region][aria-label="Antwort"]', "Das ergibt", "the streamed text");
    await harness.send(channel, [
      {
        type: "done",
        text: "Das ergibt **42** ([Rechner](https://www.rechner.example/a)).",
        sources: [{ url: "https://www.rechner.example/a", title: "Rechner" }],
      },
    ]);
    const region = await waitForText('[role=region][aria-label="Antwort"]', "Quellen", "the sources");
    expect(region).toContain("Das ergibt 42 (Rechner).");
    expect(region).toContain("rechner.example");
    expect(await harness.session.execute("return document.querySelector('[role=region][aria-label=\"Antwort\"] strong').textContent;")).toBe("42");

    await clickButton("Verbindung testen", 'section[aria-label="Verbindung testen"]');
    const second = (await harness.waitForCalls("ai_ask", 2))[1]!;
    await harness.send(second.args.onEvent, [{ type: "started", requestId: 6, keySource: "keychain", model: "gpt-6.1-sol" }, { type: "delta", text: "…" }]);
    await clickButton("Abbrechen", 'section[aria-label="Verbindung testen"]');
    const [cancel] = await harness.waitForCalls("ai_cancel");
    expect(cancel!.args).toEqual({ requestId: 6 });
    await harness.send(second.args.onEvent, [{ type: "cancelled" }]);
    await waitForText('section[aria-label="Verbindung testen"]', "Test abgebrochen.", "the cancelled line");
    expect(await harness.probe()).toEqual({ errors: [], violations: [] });
  });
});
