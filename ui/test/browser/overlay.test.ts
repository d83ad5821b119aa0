// The overlay page in WebKitGTK with the fake native side: a capture arrives by event, the
// page asks with the stored settings, the answer streams in as Markdown, and a follow-up
// typed in the writing mode goes out with the history.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Harness } from "./harness";
import { readPng } from "./png";
import type { Answer } from "./server";
import { wheelNotches } from "./x-wheel";
import { groupSize } from "../../shared/ai/element-groups";

let harness: Harness;

/**
 * Runs `body` with the window at the overlay panel's size (a line of text takes as many lines on
 * screen as in the program's overlay, more than a wide window gives it), and gives the window
 * its size back after it.
 */
async function atPanelSize(body: () => Promise<void>): Promise<void> {
  const before = await harness.session.windowRect();
  await harness.session.setWindowRect({ width: 428, height: 640 });
  try {
    await body();
  } finally {
    await harness.session.setWindowRect({ width: before.width, height: before.height });
  }
}

const ENTER = "\uE007";

const settings = {
  version: 3,
  ai: { model: "gpt-probe", reasoningEffort: "high", webSearch: false },
  templates: [
    { id: "kurz", name: "Kurz", instruction: "Antworte kurz." },
    { id: "lang", name: "Lang", instruction: "  Antworte ausführlich.  " },
  ],
  activeTemplateId: "lang",
  overlay: { readOpacity: 70, writeOpacity: 90 },
};

const answers: Record<string, Answer | Answer[]> = {
  "plugin:store|load": { value: 1 },
  "plugin:store|get": { value: [settings, true] },
  "plugin:window|show": { value: null },
  "plugin:window|hide": { value: null },
  "plugin:window|set_focusable": { value: null },
  "plugin:window|set_ignore_cursor_events": { value: null },
  overlay_cursor_area: { value: { workArea: { x: 0, y: 25, width: 1440, height: 875 }, scaleFactor: 1 } },
  overlay_window_area: { value: { workArea: { x: 0, y: 25, width: 1440, height: 875 }, scaleFactor: 1 } },
  overlay_set_bounds: { value: null },
  overlay_force_topmost: { value: null },
  overlay_capture_affinity: { value: { kind: "unverifiable" } },
  overlay_take_foreground: { value: true },
  overlay_restore_foreground: { value: false },
  capture_ask: { value: null },
  capture_follow_up: { value: null },
};

async function openOverlay(): Promise<void> {
  await harness.open("overlay.html", { answers });
  for (const event of ["capture://started", "capture://captured", "capture://failed", "selection://end", "ai://key-changed"]) {
    await harness.waitForListener(event);
  }
}

/** Runs `body` (a function body) after the engine has drawn two more frames, and gives its value. */
function afterFrames<T>(body: string): Promise<T> {
  return harness.session.executeAsync<T>(
    "var done = arguments[arguments.length - 1];" +
      "requestAnimationFrame(function () { requestAnimationFrame(function () { done((function () {" + body + "})()); }); });",
  );
}

/**
 * Runs `body` once the content area has not scrolled for three frames, and gives its value: the
 * engine animates a user's scroll over several frames, and the view makes up for what moved under
 * it once it stood still for two. With `from` (a scroll position), the frames are counted only
 * once the area has left it: a step the engine starts late is not read before it moved.
 */
function whenStill<T>(body: string, args: unknown[] = [], from: number | null = null): Promise<T> {
  return harness.session.executeAsync<T>(
    "var done = arguments[arguments.length - 1], from = arguments[arguments.length - 2], args = [].slice.call(arguments, 0, -2);" +
      "var a = document.querySelector('[data-scroll]'), last = a.scrollTop, still = 0;" +
      "requestAnimationFrame(function frame() {" +
      "  if (from !== null && a.scrollTop === from) { requestAnimationFrame(frame); return; }" +
      "  from = null;" +
      "  if (a.scrollTop === last) still++; else { last = a.scrollTop; still = 0; }" +
      "  if (still < 3) { requestAnimationFrame(frame); return; }" +
      "  done((function () {" + body + "}).apply(null, args)); });",
    [...args, from],
  );
}

/** Makes the user's `step` (a scroll) and runs `body` as `whenStill` does once it moved the area and came to rest. */
async function afterStep<T>(step: () => Promise<unknown>, body: string, args: unknown[] = []): Promise<T> {
  const from = await harness.session.execute<number>("return document.querySelector('[data-scroll]').scrollTop;");
  await step();
  return whenStill<T>(body, args, from);
}

/** The content area's left edge and centre, in whole px of the viewport. */
function areaPoints(): Promise<{ left: number; x: number; y: number }> {
  return harness.session.execute(
    "var r = document.querySelector('[data-scroll]').getBoundingClientRect();" +
      "return { left: Math.round(r.left), x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };",
  );
}

async function answerText(): Promise<string | null> {
  return harness.session.execute<string | null>(
    "var a = document.querySelector('[role=group][aria-label=Antwort]'); return a ? a.innerHTML : null;",
  );
}

async function firstAnswer(): Promise<unknown> {
  await harness.emit("capture://started", { captureId: 7, mode: "fullscreen" }, "overlay");
  await harness.emit("capture://captured", { captureId: 7 }, "overlay");
  const [ask] = await harness.waitForCalls("capture_ask");
  await harness.send(ask!.args.onEvent, [
    { type: "started", requestId: 1, keySource: "environment", model: "gpt-probe" },
    { type: "delta", text: "**Hallo**" },
    { type: "delta", text: " Welt" },
  ]);
  await harness.session.waitFor("return /Welt/.test(document.body.textContent);", [], "the streamed text");
  await harness.send(ask!.args.onEvent, [{ type: "done", text: "**Hallo** Welt, mit `Code`.", sources: [] }]);
  await harness.session.waitFor("return !!document.querySelector('[aria-label=\"Antwort kopieren\"]');", [], "the answered state");
  return ask!.args;
}

/** Asks for a capture and lets the answer arrive whole as `text`; resolves once it is drawn. */
async function answerWith(text: string, captureId: number, mark: string): Promise<void> {
  await openOverlay();
  await harness.emit("capture://started", { captureId, mode: "fullscreen" }, "overlay");
  await harness.emit("capture://captured", { captureId }, "overlay");
  const [ask] = await harness.waitForCalls("capture_ask");
  await harness.send(ask!.args.onEvent, [{ type: "done", text, sources: [] }]);
  await harness.session.waitFor(
    "return document.querySelector('[role=group][aria-label=Antwort]').textContent.indexOf(arguments[0]) !== -1;",
    [mark],
    "the long answer drawn",
    60_000,
  );
}

beforeAll(async () => {
  harness = await Harness.start();
});

afterAll(async () => {
  await harness?.close();
});

describe("overlay page", () => {
  it("asks about a full-screen capture with the stored settings and shows itself", async () => {
    await openOverlay();
    const args = (await firstAnswer()) as { request: unknown; onEvent: unknown };
    expect(args.request).toEqual({
      captureId: 7,
      region: null,
      model: "gpt-probe",
      reasoningEffort: "high",
      instructions: "Antworte ausführlich.",
      webSearch: false,
    });
    expect(String(args.onEvent)).toMatch(/^__CHANNEL__:\d+$/);
    // The window operations run in their queue; the ask runs beside it.
    const names = (await harness.calls())
      .map((call) => call.name)
      .filter((name) => name.startsWith("overlay_") || name.startsWith("plugin:window"));
    expect(names.slice(names.indexOf("overlay_cursor_area"), names.indexOf("overlay_cursor_area") + 9)).toEqual([
      "overlay_cursor_area",
      "overlay_set_bounds",
      "plugin:window|set_ignore_cursor_events",
      "plugin:window|set_focusable",
      "overlay_restore_foreground",
      "plugin:window|show",
      "overlay_force_topmost",
      "overlay_set_bounds",
      "overlay_capture_affinity",
    ]);
    expect(await answerText()).toContain("<strong>Hallo</strong> Welt, mit <code>Code</code>.");
    const panel = await harness.session.execute<{ alpha: string; inside: string; frame: string; badge: string | null }>(
      "var p = document.querySelector('section[aria-label=Quorvane]');" +
        "var b = document.querySelector('[role=img][aria-label^=Aufnahmeschutz]');" +
        "var a = document.querySelector('[data-slot=answer-markdown]');" +
        "return { alpha: p.style.getPropertyValue('--hud-alpha'), inside: getComputedStyle(a).getPropertyValue('--hud-alpha').trim()," +
        "  frame: p.dataset.frame, badge: b && b.title };",
    );
    // The panel's opacity is its own: switching the mode restyles the panel, not every element of the answer.
    expect(panel).toEqual({ alpha: "70%", inside: "98%", frame: "broadcast", badge: "Aufnahmeschutz ist auf dieser Plattform nicht prüfbar." });
    expect(await harness.probe()).toEqual({ errors: [], violations: [] });
  });

  it("asks about a selected region and ignores the stream of the older ask", async () => {
    await openOverlay();
    await harness.emit("capture://started", { captureId: 1, mode: "fullscreen" }, "overlay");
    await harness.emit("capture://captured", { captureId: 1 }, "overlay");
    const [first] = await harness.waitForCalls("capture_ask");
    await harness.emit("capture://started", { captureId: 2, mode: "region" }, "overlay");
    await harness.emit("capture://captured", { captureId: 2 }, "overlay");
    await harness.session.waitFor("return /Bereich ziehen/.test(document.body.textContent);", [], "the selecting status");
    const rect = { x: 10, y: 20, width: 300, height: 200 };
    await harness.emit("selection://end", { captureId: 2, result: { kind: "selected", rect } }, "overlay");
    const asks = await harness.waitForCalls("capture_ask", 2);
    expect(asks[1]!.args.request).toMatchObject({ captureId: 2, region: rect });
    await harness.send(first!.args.onEvent, [{ type: "started", requestId: 1, keySource: "environment", model: "alt" }, { type: "delta", text: "ALT" }]);
    await harness.send(asks[1]!.args.onEvent, [{ type: "started", requestId: 2, keySource: "environment", model: "gpt-probe" }, { type: "delta", text: "NEU" }]);
    await harness.session.waitFor("return /NEU/.test(document.body.textContent);", [], "the new stream");
    expect(await answerText()).not.toContain("ALT");
  });

  it("sends a follow-up typed in the writing mode with the first answer as history", async () => {
    await openOverlay();
    await firstAnswer();
    await harness.emit("overlay://interact", null, "overlay");
    await harness.waitForCalls("overlay_take_foreground");
    await harness.session.waitFor(
      "return document.activeElement && document.activeElement.getAttribute('aria-label') === 'Rückfrage';",
      [],
      "the focused follow-up field",
    );
    expect(await harness.session.execute("return document.querySelector('section[aria-label=Quorvane]').style.getPropertyValue('--hud-alpha');")).toBe("90%");
    await harness.session.keys("Und links?");
    await harness.session.keys(ENTER);
    const [followUp] = await harness.waitForCalls("capture_follow_up");
    expect(followUp!.args.request).toEqual({
      captureId: 7,
      history: [{ question: null, answer: "**Hallo** Welt, mit `Code`." }],
      question: "Und links?",
      model: "gpt-probe",
      reasoningEffort: "high",
      instructions: "Antworte ausführlich.",
      webSearch: false,
    });
    // Back to reading: the focus goes back to the application in front.
    await harness.session.waitFor(
      "return window.__TL_FAKE__.calls().filter(function (c) { return c.name === 'overlay_restore_foreground'; }).length >= 2;",
      [],
      "the focus handed back",
    );
    expect(await harness.session.execute("return document.querySelector('textarea').value;")).toBe("");
    await harness.send(followUp!.args.onEvent, [{ type: "done", text: "Links steht nichts.", sources: [] }]);
    await harness.session.waitFor("return /Links steht nichts/.test(document.body.textContent);", [], "the follow-up answer");
    const bubble = await harness.session.execute<string>("return document.querySelector('[role=note][aria-label=Rückfrage]').textContent;");
    expect(bubble).toBe("Und links?");
    expect(await harness.probe()).toEqual({ errors: [], violations: [] });
  });

  it("draws an answer streamed in a burst of small deltas in full, as it draws the same text at once", async () => {
    await openOverlay();
    await harness.emit("capture://started", { captureId: 5, mode: "fullscreen" }, "overlay");
    await harness.emit("capture://captured", { captureId: 5 }, "overlay");
    const [ask] = await harness.waitForCalls("capture_ask");
    const rows = Array.from({ length: 40 }, (_, index) => `| Zeile ${index} | ${index * 3} |`).join("\n");
    const code = "```ts\nconst a = 1;\n\nconst b = [a];\n```";
    const text = [
      "# Ergebnis",
      `| Name | Wert |\n|---|---:|\n${rows}`,
      code,
      "Siehe [die Quelle](https://example.org/q) und <b>kein HTML</b>.",
      Array.from({ length: 60 }, (_, index) => `- Punkt ${index} mit **fett**`).join("\n"),
      "Schlussmarke.",
    ].join("\n\n");
    const deltas = text.match(/[\s\S]{1,4}/g)!.map((piece) => ({ type: "delta", text: piece }));
    await harness.send(ask!.args.onEvent, [{ type: "started", requestId: 3, keySource: "environment", model: "gpt-probe" }]);
    for (let at = 0; at < deltas.length; at += 400) await harness.send(ask!.args.onEvent, deltas.slice(at, at + 400));
    await harness.session.waitFor("return /Schlussmarke/.test(document.body.textContent);", [], "the whole streamed text");
    const streamed = await answerText();
    expect(streamed).toContain("Zeile 39");
    await harness.send(ask!.args.onEvent, [{ type: "done", text, sources: [] }]);
    await harness.session.waitFor("return !!document.querySelector('[aria-label=\"Antwort kopieren\"]');", [], "the answered state");
    expect(await answerText()).toBe(streamed);
    // The same text once more as the answer of a new capture: drawn at once, whole.
    await harness.emit("capture://started", { captureId: 6, mode: "fullscreen" }, "overlay");
    await harness.emit("capture://captured", { captureId: 6 }, "overlay");
    const asks = await harness.waitForCalls("capture_ask", 2);
    await harness.send(asks[1]!.args.onEvent, [{ type: "done", text, sources: [] }]);
    const whole = await harness.session.waitFor<string | null>(
      "var a = document.querySelector('[role=group][aria-label=Antwort]');" +
        "return a && /Schlussmarke/.test(a.textContent) && !!document.querySelector('[aria-label=\"Antwort kopieren\"]') ? a.innerHTML : null;",
      [],
      "the new capture's answer drawn in full",
    );
    expect(whole).toBe(streamed);
    expect(await harness.probe()).toEqual({ errors: [], violations: [] });
  });

  it("draws each line of a long HTML block a line high, blank ones too", async () => {
    await openOverlay();
    await harness.emit("capture://started", { captureId: 6, mode: "fullscreen" }, "overlay");
    await harness.emit("capture://captured", { captureId: 6 }, "overlay");
    const [ask] = await harness.waitForCalls("capture_ask");
    // Over 4 KiB: drawn line by line.
    const text = "<pre>\n" + Array.from({ length: 500 }, (_, index) => `Zeile ${index}\n`).join("\n") + "</pre>";
    await harness.send(ask!.args.onEvent, [{ type: "done", text, sources: [] }]);
    const heights = await harness.session.waitFor<number[] | null>(
      "var b = document.querySelector('[data-slot=answer-html]'); if (!b || !/Zeile 499/.test(b.textContent)) return null;" +
        "return Array.prototype.map.call(b.children, function (line) { return line.getBoundingClientRect().height; });",
      [],
      "the long HTML block",
    );
    expect(heights).toHaveLength(text.split("\n").length);
    expect(heights![0]).toBeGreaterThan(10);
    expect(new Set(heights)).toEqual(new Set([heights![0]]));
  });

  it("dims the shared pieces inside the panel with the panel's muted colour", async () => {
    await openOverlay();
    await harness.emit("capture://started", { captureId: 4, mode: "fullscreen" }, "overlay");
    await harness.emit("capture://captured", { captureId: 4 }, "overlay");
    const [ask] = await harness.waitForCalls("capture_ask");
    await harness.send(ask!.args.onEvent, [{ type: "done", text: "Mit Quelle.", sources: [{ url: "https://news.example/a", title: null }] }]);
    const colours = await harness.session.waitFor<{ heading: string; panel: string } | null>(
      "var h = document.querySelector('[data-slot=source-list] h3'); if (!h) return null;" +
        "var probe = document.createElement('span'); probe.style.color = 'var(--hud-muted)'; document.body.appendChild(probe);" +
        "var panel = getComputedStyle(probe).color; probe.remove();" +
        "return { heading: getComputedStyle(h).color, panel: panel };",
      [],
      "the sources list",
    );
    expect(colours!.heading).toBe(colours!.panel);
    expect(colours!.heading).toBe("rgb(184, 184, 185)");
  });

  it("scrolls a new exchange to 12 px below the top of the content area", async () => {
    await openOverlay();
    await harness.emit("capture://started", { captureId: 3, mode: "fullscreen" }, "overlay");
    await harness.emit("capture://captured", { captureId: 3 }, "overlay");
    const [ask] = await harness.waitForCalls("capture_ask");
    const long = Array.from({ length: 80 }, (_, index) => `Absatz ${index + 1}.`).join("\n\n");
    await harness.send(ask!.args.onEvent, [{ type: "done", text: long, sources: [] }]);
    await harness.session.waitFor("return /Absatz 80/.test(document.body.textContent);", [], "the long answer");
    await harness.session.execute("var a = document.querySelector('[data-scroll]'); a.scrollTop = 0;");
    await harness.session.execute("document.querySelector('textarea').focus();");
    await harness.session.keys("Weiter?");
    await harness.session.keys(ENTER);
    await harness.waitForCalls("capture_follow_up");
    const { offset } = await harness.session.waitFor<{ offset: number }>(
      "var a = document.querySelector('[data-scroll]'), b = a.querySelector('[data-current-exchange]');" +
        "if (!b || !/Weiter/.test(b.textContent) || a.scrollTop === 0) return null;" +
        "return { offset: b.getBoundingClientRect().top - a.getBoundingClientRect().top };",
      [],
      "the new exchange scrolled into place",
    );
    // The area may start at a fraction of a pixel; scrolling moves by whole pixels.
    expect(Math.abs(offset - 12)).toBeLessThanOrEqual(1);
  });

  describe("a follow-up after a long answer", () => {
    /** Where the current exchange's question starts below the top of the content area, in px. */
    const questionOffset =
      "var a = document.querySelector('[data-scroll]'), q = a.querySelector('[data-current-exchange] [role=note]');" +
      "return q ? q.getBoundingClientRect().top - a.getBoundingClientRect().top : null;";

    /** Asks with a long first answer and sends the follow-up `question`; gives the follow-up's channel. */
    async function followUpAfterLongAnswer(captureId: number, question: string): Promise<unknown> {
      await openOverlay();
      await harness.emit("capture://started", { captureId, mode: "fullscreen" }, "overlay");
      await harness.emit("capture://captured", { captureId }, "overlay");
      const [ask] = await harness.waitForCalls("capture_ask");
      const long = Array.from({ length: 120 }, (_, i) => `Absatz ${i + 1} mit einigen Wörtern mehr, damit er Zeilen füllt.`).join("\n\n");
      await harness.send(ask!.args.onEvent, [{ type: "done", text: long, sources: [] }]);
      await harness.session.waitFor("return /Absatz 120/.test(document.body.textContent);", [], "the long answer");
      await harness.session.execute("document.querySelector('textarea').focus();");
      await harness.session.keys(question);
      await harness.session.keys(ENTER);
      const [followUp] = await harness.waitForCalls("capture_follow_up");
      return followUp!.args.onEvent;
    }

    it("keeps its question 12 px below the top when its answer ends, and a wheel scroll of the user stays", async () => {
      const channel = await followUpAfterLongAnswer(31, "Weiter?");
      await harness.session.waitFor(
        "var o = (function () {" + questionOffset + "})(); return o !== null && Math.abs(o - 12) <= 1;",
        [],
        "the new exchange landed",
      );
      const answer = Array.from({ length: 30 }, (_, i) => `Teil ${i + 1} der Rückfrage-Antwort.`).join("\n\n");
      await harness.send(channel, [{ type: "started", requestId: 2, keySource: "environment", model: "gpt-probe" }]);
      await harness.send(channel, answer.match(/[\s\S]{1,40}/g)!.map((text) => ({ type: "delta", text })));
      await harness.session.waitFor("return /KI antwortet/.test(document.body.textContent) && /Teil 30/.test(document.body.textContent);", [], "the streamed follow-up");
      await harness.send(channel, [{ type: "done", text: answer, sources: [] }]);
      await harness.session.waitFor("return !!document.querySelector('[aria-label=\"Antwort kopieren\"]');", [], "the answered state");
      // The status line above has gone: the question stays where it landed.
      const ended = await afterFrames<number>(questionOffset);
      expect(Math.abs(ended - 12)).toBeLessThanOrEqual(1);

      // The user turns the wheel: what he scrolled to stays, also when a fault shows above it.
      const area = await areaPoints();
      const scrolled = await afterStep<number>(() => harness.session.wheel(area.x, area.y, 120), questionOffset);
      expect(scrolled).toBeLessThan(ended - 40);
      await harness.emit("overlay://corner", "nirgends", "overlay");
      await harness.session.waitFor("return /Unbekannte Ecke/.test(document.body.textContent);", [], "the fault above");
      expect(Math.abs((await whenStill<number>(questionOffset)) - scrolled)).toBeLessThanOrEqual(1);
    });
  });

  describe("what the user reads stays where he put it", () => {
    const PAGE_UP = "\uE00E";
    const PAGE_DOWN = "\uE00F";
    /** The current exchange's question. */
    const QUESTION = "[data-current-exchange] [role=note]";

    /** Marks the line of text 6 px below the top of the view (40 px into the area) as the one to follow; gives its element's tag. */
    const markLine =
      "var a = document.querySelector('[data-scroll]').getBoundingClientRect();" +
      "var r = document.caretRangeFromPoint(a.left + 40, a.top + 6);" +
      "if (!r || r.startContainer.nodeType !== 3) return null;" +
      "window.__line = { node: r.startContainer, offset: Math.min(r.startOffset, r.startContainer.length - 1) };" +
      "return r.startContainer.parentElement.tagName;";
    /** Marks the line of text at `arguments[0]` (a share of the area's height) below its top as the one to follow; gives its text. */
    const markLineAt =
      "var a = document.querySelector('[data-scroll]').getBoundingClientRect();" +
      "var r = document.caretRangeFromPoint(a.left + 40, a.top + arguments[0] * a.height);" +
      "if (!r || r.startContainer.nodeType !== 3) return null;" +
      "window.__line = { node: r.startContainer, offset: Math.min(r.startOffset, r.startContainer.length - 1) };" +
      "return r.startContainer.textContent;";
    /** Where the marked line stands below the top of the content area, in px. */
    const lineOffset =
      "var l = window.__line, r = document.createRange(); r.setStart(l.node, l.offset); r.setEnd(l.node, l.offset + 1);" +
      "return r.getBoundingClientRect().top - document.querySelector('[data-scroll]').getBoundingClientRect().top;";

    /** The last element `arguments[0]` (a tag name) of the content area whose text holds `arguments[1]`. */
    const elementWith =
      "var all = document.querySelector('[data-scroll]').querySelectorAll(arguments[0]), e = null;" +
      "for (var i = 0; i < all.length; i++) if (all[i].textContent.indexOf(arguments[1]) !== -1) e = all[i];";

    /** Scrolls by the wheel so that the top of the view lies at `into` (a share of its height) in the element found by `elementWith`. */
    async function wheelInto(tag: string, text: string, into: number): Promise<void> {
      const delta = await harness.session.execute<number>(
        elementWith +
          "var a = document.querySelector('[data-scroll]').getBoundingClientRect(), b = e.getBoundingClientRect();" +
          "return Math.round(b.top + arguments[2] * b.height - a.top);",
        [tag, text, into],
      );
      const area = await areaPoints();
      const inside = await afterStep<{ top: number; bottom: number }>(
        () => harness.session.wheel(area.x, area.y, delta),
        elementWith + "var a = document.querySelector('[data-scroll]').getBoundingClientRect(), b = e.getBoundingClientRect();" +
          "return { top: b.top - a.top, bottom: b.bottom - a.top };",
        [tag, text],
      );
      expect(inside.top).toBeLessThanOrEqual(0);
      expect(inside.bottom).toBeGreaterThan(0);
    }

    /**
     * Asks with `earlier` as the first answer (drawn once `mark` shows), sends a follow-up and lets
     * its answer begin to stream (the status line stands at the top); gives the follow-up's channel.
     * `prepare` (a script) runs once the page is open, before it shows anything.
     */
    async function followUpStreaming(captureId: number, earlier: string, mark: string, prepare = ""): Promise<unknown> {
      await openOverlay();
      if (prepare !== "") await harness.session.execute(prepare);
      await harness.emit("capture://started", { captureId, mode: "fullscreen" }, "overlay");
      await harness.emit("capture://captured", { captureId }, "overlay");
      const [ask] = await harness.waitForCalls("capture_ask");
      await harness.send(ask!.args.onEvent, [{ type: "done", text: earlier, sources: [] }]);
      await harness.session.waitFor("return document.body.textContent.indexOf(arguments[0]) !== -1;", [mark], "the earlier answer");
      await harness.session.execute("document.querySelector('textarea').focus();");
      await harness.session.keys("Weiter?");
      await harness.session.keys(ENTER);
      const [followUp] = await harness.waitForCalls("capture_follow_up");
      const channel = followUp!.args.onEvent;
      await harness.send(channel, [
        { type: "started", requestId: 2, keySource: "environment", model: "gpt-probe" },
        { type: "delta", text: "Die Antwort auf die Rückfrage beginnt." },
      ]);
      await harness.session.waitFor("return /KI antwortet/.test(document.body.textContent) && /Rückfrage beginnt/.test(document.body.textContent);", [], "the streaming follow-up");
      return channel;
    }

    /** Ends the follow-up's answer: the status line above goes. */
    async function endFollowUp(channel: unknown): Promise<void> {
      await harness.send(channel, [{ type: "done", text: "Die Antwort auf die Rückfrage beginnt. Und endet.", sources: [] }]);
      await harness.session.waitFor("return !!document.querySelector('[aria-label=\"Antwort kopieren\"]') && !/KI antwortet/.test(document.body.textContent);", [], "the answered state");
    }

    const prose = Array.from({ length: 12 }, (_, i) => `Absatz ${i + 1} mit einigen Wörtern mehr, damit er Zeilen füllt.`).join("\n\n");
    const code = "```\n" + Array.from({ length: 80 }, (_, i) => `zeile_${String(i).padStart(2, "0")} = berechne(${String(i).padStart(2, "0")}) + versatz * 2  # Wert`).join("\n") + "\n```";
    const sentences = Array.from({ length: 40 }, (_, i) => `Satz ${i + 1} sagt etwas über das Bild und seine Teile aus, in ruhigen Worten.`);
    /** A line of the element stays where it was when the status line above goes at the answer's end. */
    async function holdsLineInside(earlier: string, tag: string, text: string, element: string): Promise<void> {
      const channel = await followUpStreaming(51, earlier, "Satz 40");
      await wheelInto(tag, text, 0.5);
      expect(await harness.session.execute<string | null>(markLine)).toBe(element);
      const before = await harness.session.execute<number>(lineOffset);
      await endFollowUp(channel);
      const after = await whenStill<number>(lineOffset);
      expect(Math.abs(after - before)).toBeLessThanOrEqual(1);
    }

    /**
     * The user's step (`step`: starts it), made while what lies above the view changes height
     * (`grow`: the first earlier turn grows by 8 px in each frame for 20 frames, from the task
     * after the first wheel or key event on), moves what he reads as far as the same step does
     * without it.
     */
    async function keepsStep(step: () => Promise<unknown>): Promise<void> {
      const move = async (grow: boolean): Promise<number> => {
        expect(await harness.session.execute<string | null>(markLine)).not.toBeNull();
        const before = await harness.session.execute<number>(lineOffset);
        if (grow) await growFrom(["wheel", "keydown"], "first", 8);
        return (await afterStep<number>(step, lineOffset)) - before;
      };
      const plain = await move(false);
      expect(Math.abs(plain)).toBeGreaterThan(40);
      const grown = await move(true);
      expect(Math.abs(grown - plain)).toBeLessThanOrEqual(1);
    }

    /** Marks the earlier answer's last line as the one to follow. */
    const markEarlierEnd = () =>
      harness.session.execute(
        "var ps = document.querySelectorAll('[role=group][aria-label=\"Frühere Antwort\"] p'), p = ps[ps.length - 1];" +
          "var text = p.lastChild; while (text.nodeType !== 3) text = text.lastChild;" +
          "window.__line = { node: text, offset: text.length - 1 };",
      );

    /** How far what `body` measures (by default where the marked line stands) moves, at most, in the frames of the next 2 s. */
    const movedIn2s = (body = lineOffset, args: unknown[] = []) =>
      harness.session.executeAsync<number>(
        "var done = arguments[arguments.length - 1], args = [].slice.call(arguments, 0, -1), line = function () {" + body + "};" +
          "var start = performance.now(), from = line.apply(null, args), moved = 0;" +
          "requestAnimationFrame(function frame() { moved = Math.max(moved, Math.abs(line.apply(null, args) - from));" +
          "  if (performance.now() - start < 2000) { requestAnimationFrame(frame); return; } done(moved); });",
        args,
      );

    /** Where the element `arguments[0]` (a selector) starts below the area's top, in px. */
    const topOf =
      "var a = document.querySelector('[data-scroll]');" +
      "return a.querySelector(arguments[0]).getBoundingClientRect().top - a.getBoundingClientRect().top;";

    /** Runs `body` while the pointer's button is held down at (`x`, `y`), and lets it go after it. */
    async function holdingPress(x: number, y: number, body: () => Promise<void>): Promise<void> {
      await harness.session.pointer([{ type: "pointerMove", x, y }, { type: "pointerDown", button: 0 }]);
      try {
        await body();
      } finally {
        await harness.session.pointer([{ type: "pointerUp", button: 0 }]);
      }
    }

    /**
     * `measure` (a script) stays within 1 px of what it gave before while the button is held in
     * the area's left padding (4 px inside its edge, beside the text) as the follow-up's answer
     * ends (the status line above goes), after the release, and in the 2 s after that.
     */
    async function staysThroughPaddingPress(channel: unknown, measure: string, args: unknown[] = []): Promise<void> {
      const before = await whenStill<number>(measure, args);
      const area = await areaPoints();
      await holdingPress(area.left + 4, area.y, async () => {
        await endFollowUp(channel);
        expect(Math.abs((await whenStill<number>(measure, args)) - before)).toBeLessThanOrEqual(1);
      });
      expect(Math.abs((await afterFrames<number>(`return (function () { ${measure} }).apply(null, ${JSON.stringify(args)});`)) - before)).toBeLessThanOrEqual(1);
      expect(await movedIn2s(measure, args)).toBeLessThanOrEqual(1);
    }

    /**
     * From the first of the DOM events `events` on, what `grow` names grows in each frame for 20
     * frames, by `by` px each, beginning in the task after that event (as an answer's parts are
     * drawn, each in a task of its own): "first" the first earlier turn's first paragraph (far
     * above), "earlier" the earlier answer's last paragraph below its text (above a landed
     * question), "marked" the paragraph of the marked line below its text. `window.__grown`
     * counts the frames grown.
     */
    const growFrom = (events: string[], grow: "first" | "earlier" | "marked", by: number) =>
      harness.session.execute(
        "var names = arguments[0], grow = arguments[1], by = arguments[2];" +
          "var earlier = document.querySelectorAll('[role=group][aria-label=\"Frühere Antwort\"] p');" +
          "var p = grow === 'first' ? earlier[0] : grow === 'earlier' ? earlier[earlier.length - 1] : window.__line.node.parentElement.closest('p');" +
          "var height = grow === 'first', from = height ? p.getBoundingClientRect().height : 0, grown = 0;" +
          "window.__grown = 0;" +
          "function frame() { grown += by; if (height) p.style.height = from + grown + 'px'; else p.style.paddingBottom = grown + 'px';" +
          "  if (++window.__grown < 20) requestAnimationFrame(frame); }" +
          "function start() { names.forEach(function (name) { removeEventListener(name, start, true); }); setTimeout(frame, 0); }" +
          "names.forEach(function (name) { addEventListener(name, start, true); });",
        [events, grow, by],
      );

    /** Where the element `arguments[0]` (a selector) starts below the area's top, and the area's scroll position. */
    const placeOf =
      "var a = document.querySelector('[data-scroll]'), e = a.querySelector(arguments[0]);" +
      "return { top: e.getBoundingClientRect().top - a.getBoundingClientRect().top, scrollTop: a.scrollTop };";

    /** A region capture `captureId` starts: its status line at the area's top is in view, the area at its top. */
    async function selectingStatusInView(captureId: number): Promise<void> {
      await harness.emit("capture://started", { captureId, mode: "region" }, "overlay");
      await harness.emit("capture://captured", { captureId }, "overlay");
      await harness.session.waitFor("return /Bereich ziehen/.test(document.body.textContent);", [], "the selecting status");
      const status = await whenStill<{ top: number; scrollTop: number }>(placeOf, ["[data-testid=status-line]"]);
      expect(status.scrollTop).toBe(0);
      expect(status.top).toBeGreaterThanOrEqual(0);
    }

    const rows: { name: string; run: () => Promise<void> }[] = [
      {
        name: "(a) the top of the view inside a code block of 80 lines: a line of it stays when the answer ends",
        run: () => holdsLineInside(`${prose}\n\n${sentences.join(" ")}\n\n${code}`, "code", "zeile_40", "CODE"),
      },
      {
        name: "(b) the top of the view inside a paragraph of 3 KB: a line of it stays when the answer ends",
        run: () => holdsLineInside(`${prose}\n\n${sentences.join(" ")}`, "p", "Satz 20 ", "P"),
      },
      {
        name: "(c) the top of the view among ordinary paragraphs: a line stays when the answer ends",
        run: () => holdsLineInside(`${prose}\n\n${sentences.join("\n\n")}`, "p", "Satz 20 ", "P"),
      },
      {
        name: "(d) a wheel step and a Page Up made while what lies above changes height are kept",
        run: async () => {
          await followUpStreaming(52, `${prose}\n\n${prose}\n\n${prose}\n\n${sentences.join("\n\n")}`, "Satz 40");
          await wheelInto("p", "Satz 20 ", 0.5);
          const area = await areaPoints();
          await keepsStep(() => harness.session.wheel(area.x, area.y, -90));
          // A wheel turned over some frames, and a Page Up (which the engine animates).
          await keepsStep(() => harness.session.wheel(area.x, area.y, -90, 150));
          // Keys scroll the area once the user has clicked into its text.
          await harness.session.pointer([{ type: "pointerMove", x: area.left + 60, y: area.y }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
          await keepsStep(() => harness.session.keys(PAGE_UP));
        },
      },
      {
        name: "(e) at the top of the area, a status line added above the earlier answer comes into view",
        run: async () => {
          const channel = await followUpStreaming(53, `${prose}\n\n${sentences.join("\n\n")}`, "Satz 40");
          await endFollowUp(channel);
          const area = await areaPoints();
          const top = await afterStep<number>(() => harness.session.wheel(area.x, area.y, -100_000), "return document.querySelector('[data-scroll]').scrollTop;");
          expect(top).toBe(0);
          await selectingStatusInView(54);
        },
      },
      {
        name: "(f) the copy button follows a follow-up's answer taller than the area, and a short one, with nothing overlapping",
        run: async () => {
          // Where the copy button is against the current answer's paragraphs and the block that holds them.
          const copyAfterAnswer =
            "var a = document.querySelector('[data-scroll]'), block = a.querySelector('[data-current-exchange]');" +
            "var button = a.querySelector('[aria-label=\"Antwort kopieren\"]').getBoundingClientRect();" +
            "var ps = [].slice.call(block.querySelectorAll('[data-slot=answer-markdown] p')).map(function (p) { return p.getBoundingClientRect(); });" +
            "var last = ps[ps.length - 1], area = a.getBoundingClientRect(), blockBox = block.getBoundingClientRect();" +
            "return { gap: button.top - last.bottom, inBlock: button.bottom <= blockBox.bottom + 0.5, taller: last.bottom - ps[0].top > area.height," +
            "  overlapping: ps.filter(function (p) { return p.bottom > button.top && p.top < button.bottom; }).length," +
            "  afterButton: a.scrollHeight - (button.bottom - area.top + a.scrollTop), shown: button.top >= area.top && button.bottom <= area.bottom };";
          const follow = async (channel: unknown, answer: string): Promise<void> => {
            await harness.send(channel, [{ type: "done", text: answer, sources: [] }]);
            await harness.session.waitFor("return !!document.querySelector('[aria-label=\"Antwort kopieren\"]') && !/KI antwortet/.test(document.body.textContent);", [], "the answered state");
          };
          const long = Array.from({ length: 30 }, (_, i) => `Teil ${i + 1} der Antwort, ein kurzer Absatz.`).join("\n\n");
          await follow(await followUpStreaming(59, `${prose}\n\n${prose}`, "Absatz 12 "), long);
          const ended = await afterFrames<{ gap: number; inBlock: boolean; overlapping: number; taller: boolean }>(copyAfterAnswer);
          expect(ended).toMatchObject({ taller: true, inBlock: true, overlapping: 0 });
          expect(ended.gap).toBeGreaterThanOrEqual(0);
          expect(ended.gap).toBeLessThanOrEqual(12);
          // Scrolled to the end, the content ends with the button (and the area's padding).
          await harness.session.execute("var a = document.querySelector('[data-scroll]'); a.scrollTop = a.scrollHeight;");
          const end = await whenStill<{ afterButton: number; shown: boolean }>(copyAfterAnswer);
          expect(end.shown).toBe(true);
          expect(end.afterButton).toBeLessThanOrEqual(16);
          // A short answer: the button right after it, in view, the room below it.
          await follow(await followUpStreaming(60, `${prose}\n\n${prose}`, "Absatz 12 "), "Kurz.");
          const short = await afterFrames<{ gap: number; inBlock: boolean; overlapping: number; shown: boolean }>(copyAfterAnswer);
          expect(short).toMatchObject({ inBlock: true, overlapping: 0, shown: true });
          expect(short.gap).toBeGreaterThanOrEqual(0);
          expect(short.gap).toBeLessThanOrEqual(12);
        },
      },
      {
        name: "(g) a wheel step from a landed question while parts are added to the earlier answer below the line in view: kept, and nothing moves after it",
        run: async () => {
          await followUpStreaming(55, `${prose}\n\n${prose}\n\n${sentences.join("\n\n")}`, "Satz 40");
          // The line to follow: the earlier answer's last, just above the view.
          await markEarlierEnd();
          await growFrom(["wheel"], "earlier", 120);
          const before = await harness.session.execute<number>(lineOffset);
          expect(before).toBeLessThan(0);
          const area = await areaPoints();
          const stepped = await afterStep<number>(() => harness.session.wheel(area.x, area.y, -80), lineOffset);
          expect(Math.abs(stepped - before - 80)).toBeLessThanOrEqual(1);
          // The 2 s after it: the line stays where the step put it.
          expect(await movedIn2s()).toBeLessThanOrEqual(1);
        },
      },
      {
        name: "(h) at the top of a first answer never scrolled, an alert and a status line added above it come into view",
        run: async () => {
          await answerWith(`${prose}\n\n${sentences.join("\n\n")}`, 61, "Satz 40");
          expect(await whenStill<{ scrollTop: number }>("return { scrollTop: document.querySelector('[data-scroll]').scrollTop };")).toEqual({ scrollTop: 0 });
          await harness.emit("overlay://corner", "nirgends", "overlay");
          await harness.session.waitFor("return /Unbekannte Ecke/.test(document.body.textContent);", [], "the fault");
          const alert = await whenStill<{ top: number; scrollTop: number }>(placeOf, ["[role=alert]"]);
          expect(alert.scrollTop).toBe(0);
          expect(alert.top).toBeGreaterThanOrEqual(0);
          await selectingStatusInView(62);
        },
      },
      {
        name: "(i) the view 15 px above the end of a long answer: a line stays when a status line above comes and goes, and the engine clamps the position",
        run: async () => {
          // The engine puts the position within content that became shorter than it needs. Here a
          // script makes it do so as soon as the content changed, before the view sees the
          // change (its observer is made before the view's own), and notes by how much.
          const clamp =
            "window.__clamped = 0; new MutationObserver(function () { var a = document.querySelector('[data-scroll]');" +
            "  if (window.__clamp && a) { var was = a.scrollTop; a.scrollTop = was; window.__clamped = Math.max(window.__clamped, was - a.scrollTop); } })" +
            ".observe(document.body, { childList: true, subtree: true, characterData: true });";
          const channel = await followUpStreaming(63, `${prose}\n\n${prose}`, "Absatz 12 ", clamp);
          await harness.send(channel, [{ type: "done", text: `Die Antwort auf die Rückfrage beginnt. ${sentences.join(" ")}`, sources: [] }]);
          await harness.session.waitFor("return !!document.querySelector('[aria-label=\"Antwort kopieren\"]') && /Satz 40/.test(document.querySelector('[data-current-exchange]').textContent);", [], "the long follow-up answer");
          const area = await areaPoints();
          const fromEnd = "var a = document.querySelector('[data-scroll]'); return a.scrollHeight - a.clientHeight - a.scrollTop;";
          expect(await afterStep<number>(() => harness.session.wheel(area.x, area.y, 100_000), fromEnd)).toBe(0);
          const placed = await afterStep<number>(() => harness.session.wheel(area.x, area.y, -15), fromEnd);
          expect(placed).toBeGreaterThanOrEqual(5);
          expect(placed).toBeLessThanOrEqual(24);
          expect(await harness.session.execute<string | null>(markLine)).toBe("P");
          const before = await harness.session.execute<number>(lineOffset);
          // A region capture's status line comes above: nothing else changes.
          await harness.emit("capture://started", { captureId: 66, mode: "region" }, "overlay");
          await harness.emit("capture://captured", { captureId: 66 }, "overlay");
          await harness.session.waitFor("return /Bereich ziehen/.test(document.body.textContent);", [], "the selecting status");
          expect(Math.abs((await whenStill<number>(lineOffset)) - before)).toBeLessThanOrEqual(1);
          expect(Math.abs((await whenStill<number>(fromEnd)) - placed)).toBeLessThanOrEqual(1);
          // It goes when the selection is cancelled: the content ends closer to the view than it stood from it.
          await harness.session.execute("window.__clamp = true;");
          await harness.emit("selection://end", { captureId: 66, result: { kind: "cancelled" } }, "overlay");
          await harness.session.waitFor("return !/Bereich ziehen/.test(document.body.textContent);", [], "the status gone");
          expect(Math.abs((await whenStill<number>(lineOffset)) - before)).toBeLessThanOrEqual(1);
          expect(await harness.session.execute<number>("return window.__clamped;")).toBeGreaterThan(0);
        },
      },
      {
        name: "(j) a drag of the scrollbar, and a press on it held still, while what lies above changes height: the position stays where the pointer holds it, and after the release",
        run: async () => {
          /** From the next press on, the first earlier turn grows by 8 px in each frame for 20 frames; where the scrollbar's thumb is: its middle. */
          const pressOnThumb = async (): Promise<{ x: number; y: number }> => {
            await growFrom(["pointerdown"], "first", 8);
            const thumb = await harness.session.execute<{ right: number; middle: number }>(
              "var a = document.querySelector('[data-scroll]'), r = a.getBoundingClientRect();" +
                "return { right: r.right, middle: r.top + (a.scrollTop + a.clientHeight / 2) * a.clientHeight / a.scrollHeight };",
            );
            return { x: Math.round(thumb.right - 4), y: Math.round(thumb.middle) };
          };
          /** Notes the scroll position in each frame from now on (`window.__frames`). */
          const notePositions = () =>
            harness.session.execute(
              "var a = document.querySelector('[data-scroll]'), seen = window.__frames = [];" +
                "requestAnimationFrame(function frame() { if (window.__frames !== seen) return; seen.push(a.scrollTop); requestAnimationFrame(frame); });",
            );
          /** The positions noted, once `frames` more frames have passed. */
          const notedAfter = (frames: number) =>
            harness.session.executeAsync<number[]>(
              "var done = arguments[arguments.length - 1], left = arguments[0];" +
                "requestAnimationFrame(function frame() { if (--left > 0) requestAnimationFrame(frame); else done(window.__frames); });",
              [frames],
            );
          const scrollTop = "return document.querySelector('[data-scroll]').scrollTop;";
          await followUpStreaming(64, `${prose}\n\n${prose}\n\n${sentences.join("\n\n")}`, "Satz 40");
          // The thumb moved in one step, then the pointer held still for 40 frames: the position
          // the drag set stays (the drag is the user's until he lets go), and after the release.
          let at = await pressOnThumb();
          await notePositions();
          await holdingPress(at.x, at.y, async () => {
            await harness.session.pointer([{ type: "pointerMove", x: at.x, y: at.y - 20 }]);
            const frames = await notedAfter(40);
            const dragged = frames.slice(frames.findIndex((top) => top !== frames[0]));
            expect(dragged.length).toBeGreaterThan(30);
            expect(new Set(dragged).size).toBe(1);
            expect(await harness.session.execute<number>("return window.__grown;")).toBe(20);
          });
          expect(await movedIn2s(scrollTop)).toBe(0);
          // A press on the thumb that moves nothing, held while what lies above grows: the same.
          at = await pressOnThumb();
          const pressedAt = await harness.session.execute<number>(scrollTop);
          await notePositions();
          await holdingPress(at.x, at.y, async () => {
            expect(new Set(await notedAfter(40))).toEqual(new Set([pressedAt]));
            expect(await harness.session.execute<number>("return window.__grown;")).toBe(20);
          });
          expect(await afterFrames<number>(scrollTop)).toBe(pressedAt);
          expect(await movedIn2s(scrollTop)).toBe(0);
        },
      },
      {
        name: "(k) a press held in the area's padding while the status line goes at the answer's end, then released: the landed question stays",
        run: async () => {
          const channel = await followUpStreaming(65, `${prose}\n\n${prose}\n\n${sentences.join("\n\n")}`, "Satz 40");
          expect(Math.abs((await whenStill<number>(topOf, [QUESTION])) - 12)).toBeLessThanOrEqual(1);
          await staysThroughPaddingPress(channel, topOf, [QUESTION]);
        },
      },
      {
        name: "(l) the same with the view scrolled up first: the line at the top stays",
        run: async () => {
          const channel = await followUpStreaming(67, `${prose}\n\n${prose}\n\n${sentences.join("\n\n")}`, "Satz 40");
          const area = await areaPoints();
          await afterStep(() => harness.session.wheel(area.x, area.y, -222), "return 0;");
          expect(await harness.session.execute<string | null>(markLine)).toBe("P");
          await staysThroughPaddingPress(channel, lineOffset);
        },
      },
    ];

    /**
     * From a landed question (its answer streams), the user's step (`step`: a wheel notch up, or
     * Page Down through a long answer), while from its first input event on `grow` grows (see
     * growFrom) or nothing. The line followed: for the notch the earlier answer's last one (just
     * above the view), for Page Down the one 85 % down the view. Gives how far that line moved
     * once the view came to rest, how far it moved in the 2 s after, and the frames grown.
     */
    async function stepFromLanding(
      captureId: number,
      step: "notch" | "Page Down",
      grow: "first" | "earlier" | "marked" | null,
    ): Promise<{ moved: number; later: number; grown: number }> {
      const channel = await followUpStreaming(captureId, `${prose}\n\n${prose}\n\n${sentences.join("\n\n")}`, "Satz 40");
      const area = await areaPoints();
      if (step === "Page Down") {
        const parts = sentences.map((sentence) => sentence.replace("Satz", "Teil"));
        await harness.send(channel, [{ type: "delta", text: `\n\n${parts.join("\n\n")}` }]);
        await harness.session.waitFor("return /Teil 40/.test(document.querySelector('[data-current-exchange]').textContent);", [], "the long follow-up answer");
        // Keys scroll the area once the user has clicked into its text (the question's).
        const question = await harness.session.execute<{ x: number; y: number }>(
          "var r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: Math.round(r.left + 12), y: Math.round(r.top + r.height / 2) };",
          [QUESTION],
        );
        await harness.session.pointer([{ type: "pointerMove", x: question.x, y: question.y }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
        expect(await harness.session.execute<string | null>(markLineAt, [0.85])).toMatch(/^Teil/);
      } else {
        await markEarlierEnd();
      }
      if (grow !== null) await growFrom([step === "notch" ? "wheel" : "keydown"], grow, grow === "first" ? 8 : 120);
      const before = await harness.session.execute<number>(lineOffset);
      if (step === "notch") expect(before).toBeLessThan(0);
      const after = await afterStep<number>(
        () => (step === "notch" ? wheelNotches(harness.session, area.x, area.y, -1) : harness.session.keys(PAGE_DOWN)),
        lineOffset,
      );
      const later = await movedIn2s();
      return { moved: after - before, later, grown: await harness.session.execute<number>("return window.__grown || 0;") };
    }

    const fromLanding: { step: "notch" | "Page Down"; grow: "first" | "earlier" | "marked"; where: string }[] = [
      { step: "notch", grow: "first", where: "above the line in view (the first earlier turn)" },
      { step: "notch", grow: "earlier", where: "below the line in view (the earlier answer's end)" },
      { step: "Page Down", grow: "earlier", where: "above the line in view (the earlier answer's end)" },
      { step: "Page Down", grow: "marked", where: "below the line in view (its own paragraph)" },
    ];
    it.each(fromLanding)("(m) a $step from a landed question while what lies $where grows: kept as without it, and nothing moves after it", async ({ step, grow }) => {
      await atPanelSize(async () => {
        const plain = await stepFromLanding(70, step, null);
        expect(Math.abs(plain.moved)).toBeGreaterThan(40);
        expect(plain.later).toBeLessThanOrEqual(1);
        const grown = await stepFromLanding(71, step, grow);
        expect(grown.grown).toBe(20);
        expect(Math.abs(grown.moved - plain.moved)).toBeLessThanOrEqual(1);
        expect(grown.later).toBeLessThanOrEqual(1);
      });
    });

    it.each(rows)("$name", ({ run }) => atPanelSize(run));
  });

  describe("a long answer scrolled to its middle", () => {
    const SHIFT = "\uE008";
    const TAB = "\uE004";
    const CONTROL = "\uE009";

    /** Where the copy button is below the top of the content area, and whether it is inside the area, in px. */
    const copyButton =
      "var a = document.querySelector('[data-scroll]').getBoundingClientRect(), b = document.querySelector('[aria-label=\"Antwort kopieren\"]').getBoundingClientRect();" +
      "return { offset: b.top - a.top, shown: b.top >= a.top && b.bottom <= a.bottom };";

    it("shows the copy button that Shift+Tab focuses, and keeps it in place when Control+A lays out the whole answer", async () => {
      await atPanelSize(async () => {
        await openOverlay();
        await harness.emit("capture://started", { captureId: 41, mode: "fullscreen" }, "overlay");
        await harness.emit("capture://captured", { captureId: 41 }, "overlay");
        const [ask] = await harness.waitForCalls("capture_ask");
        // Lines longer than the panel is wide: the parts out of view are given fewer lines than they take.
        const text = Array.from({ length: 3000 }, (_, i) => `Absatz ${i}: ` + "einige Wörter von etwas Länge ".repeat(6)).join("\n\n");
        await harness.send(ask!.args.onEvent, [{ type: "done", text, sources: [] }]);
        await harness.session.waitFor(
          "return !!document.querySelector('[aria-label=\"Antwort kopieren\"]') && /Absatz 2999/.test(document.querySelector('[data-slot=answer-markdown]').textContent);",
          [],
          "the answer drawn whole",
          60_000,
        );
        await harness.session.execute("var a = document.querySelector('[data-scroll]'); a.scrollTop = a.scrollHeight / 2;");
        await harness.emit("overlay://interact", null, "overlay");
        await harness.session.waitFor(
          "return document.activeElement && document.activeElement.getAttribute('aria-label') === 'Rückfrage';",
          [],
          "the focused follow-up field",
        );
        await harness.session.chord(SHIFT, TAB);
        await harness.session.waitFor(
          "return document.activeElement && document.activeElement.getAttribute('aria-label') === 'Antwort kopieren';",
          [],
          "the focused copy button",
        );
        const focused = await afterFrames<{ offset: number; shown: boolean }>(copyButton);
        expect(focused.shown).toBe(true);
        await harness.session.chord(CONTROL, "a");
        await harness.session.waitFor("return getSelection().toString().length > arguments[0];", [text.length / 2], "the whole answer selected");
        const selected = await afterFrames<{ offset: number; shown: boolean }>(copyButton);
        expect(selected.shown).toBe(true);
        expect(Math.abs(selected.offset - focused.offset)).toBeLessThanOrEqual(1);
      });
    });
  });

  describe("a long answer", () => {

    it("is drawn in blocks that the engine may skip (but its first and last), its blocks spaced as one run", async () => {
      // Lists and quoted lists in turn: each block has a list item's margin at both edges, also
      // where one group of blocks ends and the next starts.
      const blocks = Array.from({ length: 600 }, (_, i) => (i % 2 === 0 ? `- Punkt ${i}\n- weiter` : `> - Zitat ${i}`));
      await answerWith(blocks.join("\n\n") + "\n\nSchluss.", 11, "Schluss.");
      const found = await harness.session.execute<{ groups: string[]; gaps: number[][]; gap: number }>(
        "var answer = document.querySelector('[data-slot=answer-markdown]'), area = document.querySelector('[data-scroll]');" +
          "var groups = [].slice.call(answer.children);" +
          "var blocks = [].concat.apply([], groups.map(function (g) { return [].slice.call(g.children); }));" +
          // The gaps around each place where one group ends and the next starts, each measured in view.
          "var gaps = [], at = [1, 255, 256, 511, 512];" +
          "at.forEach(function (i) { blocks[i].scrollIntoView({ block: 'center' });" +
          "  gaps.push([blocks[i].getBoundingClientRect().top - blocks[i - 1].getBoundingClientRect().bottom," +
          "    blocks[i + 1].getBoundingClientRect().top - blocks[i].getBoundingClientRect().bottom]); });" +
          "area.scrollTop = 0;" +
          "var rem = parseFloat(getComputedStyle(document.documentElement).fontSize);" +
          "return { groups: groups.map(function (g) { return getComputedStyle(g).contentVisibility; }), gaps: gaps, gap: rem / 2 };",
      );
      expect(found.groups).toEqual(["visible", "auto", "visible"]);
      // 0.5 rem between any two blocks, as between blocks without groups.
      expect(found.gaps).toEqual(found.gaps.map((pair) => pair.map(() => found.gap)));
    });

    /**
     * How much the glow of the answer `answer` (a selector) darkens the panel, where its second
     * group (one the engine may skip) clips what it draws: left of the first glyph of its first
     * line, at the column's edge (`edge`), and in the gap between its last line and the first line
     * of the third group, also one the engine may skip (`between`). The sum of how much darker
     * than the panel each pixel there is, over red, green and blue.
     */
    async function glowOf(answer: string): Promise<{ edge: number; between: number }> {
      const found: number[] = [];
      for (const [index, place] of [[groupSize, "start"], [2 * groupSize - 1, "center"]] as const) {
        // Laid out and drawn in view (a long answer's groups are laid out near the view only).
        const box = await harness.session.waitFor<{ glyph: number[]; line: number[]; next: number[]; area: number } | null>(
          "var ps = document.querySelector(arguments[0]).querySelectorAll('p'), p = ps[arguments[1]], next = ps[arguments[1] + 1];" +
            "p.scrollIntoView({ block: arguments[2] });" +
            "if (!next.checkVisibility({ contentVisibilityAuto: true }) || !p.checkVisibility({ contentVisibilityAuto: true })) return null;" +
            "var range = document.createRange(); range.setStart(p.firstChild, 0); range.setEnd(p.firstChild, 1);" +
            "var g = range.getBoundingClientRect(), l = p.getBoundingClientRect(), n = next.getBoundingClientRect();" +
            "return { glyph: [g.left, g.top, g.bottom], line: [l.top, l.bottom], next: [n.top], area: document.querySelector('[data-scroll]').getBoundingClientRect().left };",
          [answer, index, place],
          "the answer's lines laid out in view",
        );
        const picture = readPng(await harness.session.screenshot());
        // The panel is one colour where nothing draws: the lightest pixel of the part read. Text
        // is drawn on whole pixels: the part read is the rectangle's, rounded to them.
        const glow = (left: number, right: number, top: number, bottom: number): number => {
          const values: number[] = [];
          for (let y = Math.round(top); y < Math.round(bottom); y++) {
            for (let x = Math.round(left); x < Math.round(right); x++) {
              const at = (y * picture.width + x) * 4;
              values.push(picture.rgba[at]! + picture.rgba[at + 1]! + picture.rgba[at + 2]!);
            }
          }
          const panel = Math.max(...values);
          return values.reduce((sum, value) => sum + panel - value, 0);
        };
        const [glyphLeft, glyphTop, glyphBottom] = box!.glyph as [number, number, number];
        if (index === groupSize) found.push(glow(box!.area, glyphLeft, glyphTop, glyphBottom));
        else found.push(glow(glyphLeft, glyphLeft + 60, box!.line[1]!, box!.next[0]!));
      }
      return { edge: found[0]!, between: found[1]! };
    }

    it("draws the glow of its text whole, at the column's edge and between its groups, as when nothing is skipped", async () => {
      // One line per paragraph, each at the column's edge, in four groups.
      const text = Array.from({ length: 1000 }, (_, i) => `Hygge ${i + 1}.`).join("\n\n");
      await answerWith(text, 13, "Hygge 1000.");
      // A light desktop behind the see-through panel: the dark glow shows on it.
      await harness.session.execute("document.documentElement.style.background = '#ffffff';");
      const current = await glowOf("[role=group][aria-label=Antwort]");
      // The same answer with every part laid out wherever it is, none of them clipped.
      await harness.session.execute(
        "document.querySelectorAll('[data-skippable]').forEach(function (part) { part.style.contentVisibility = 'visible'; });",
      );
      const whole = await glowOf("[role=group][aria-label=Antwort]");
      expect(whole.edge).toBeGreaterThan(200);
      expect(whole.between).toBeGreaterThan(200);
      expect(Math.abs(current.edge - whole.edge)).toBeLessThan(whole.edge / 20);
      expect(Math.abs(current.between - whole.between)).toBeLessThan(whole.between / 20);
    });

    it("lays out the parts a selection holds only while it holds them: far parts are skipped again when it goes", async () => {
      await answerWith(Array.from({ length: 2000 }, (_, i) => `Absatz ${i}.`).join("\n\n") + "\n\nEnde.", 15, "Ende.");
      // Per part that the engine may skip: laid out ("v") or skipped ("s"), "*" while marked as selected.
      const parts =
        "return [].map.call(document.querySelectorAll('[data-skippable]'), function (part) {" +
        "  return (part.querySelector('p').checkVisibility({ contentVisibilityAuto: true }) ? 'v' : 's') + (part.hasAttribute('data-selected') ? '*' : ''); });";
      const before = await harness.session.waitFor<string[] | null>(
        "var p = (function () {" + parts + "})(); return p.indexOf('s') > 0 ? p : null;",
        [],
        "far parts skipped",
      );
      await harness.session.execute("var r = document.createRange(); r.selectNodeContents(document.body); getSelection().removeAllRanges(); getSelection().addRange(r);");
      await harness.session.waitFor("var p = (function () {" + parts + "})(); return p.every(function (x) { return x === 'v*'; });", [], "every part laid out");
      await harness.session.execute("getSelection().removeAllRanges();");
      const after = await harness.session.waitFor<string[] | null>(
        "var p = (function () {" + parts + "})(); return p.every(function (x) { return x.indexOf('*') === -1; }) && p.indexOf('s') > 0 ? p : null;",
        [],
        "the marks gone and far parts skipped again",
      );
      expect(after).toEqual(before);
    });

    it("lands a new exchange 12 px below the top after a long earlier answer past the element bound", async () => {
      await atPanelSize(async () => {
        // Over 16 KiB, and its end past the element bound: plain text in lines longer than the panel is wide.
        const paragraphs = Array.from({ length: 10_100 }, (_, i) => `Absatz ${i}.`).join("\n\n");
        const prose = Array.from({ length: 2000 }, (_, i) => `Zeile ${i}: ` + "einige Wörter von etwas Länge ".repeat(15)).join("\n");
        await answerWith(`${paragraphs}\n\n${prose}\n\nEnde.`, 13, "Ende.");
        await harness.session.execute("document.querySelector('textarea').focus();");
        await harness.session.keys("Weiter?");
        // From Enter on, where the new exchange is at the start of each of the next frames: as the
        // frame before was drawn (the engine lays out what came into view within its frame).
        await harness.session.execute(
          "window.__offsets = [];" +
            "window.addEventListener('keydown', function (event) { if (event.key !== 'Enter') return; var frames = 0;" +
            "  requestAnimationFrame(function frame() { var a = document.querySelector('[data-scroll]'), b = a.querySelector('[data-current-exchange]');" +
            "    window.__offsets.push(b ? b.getBoundingClientRect().top - a.getBoundingClientRect().top : null);" +
            "    if (++frames < 6) requestAnimationFrame(frame); }); }, { capture: true, once: true });",
        );
        await harness.session.keys(ENTER);
        await harness.waitForCalls("capture_follow_up");
        await harness.session.waitFor(
          "var e = document.querySelector('[role=group][aria-label=\"Frühere Antwort\"]'), b = document.querySelector('[data-current-exchange]');" +
            "return !!e && /Ende\\.$/.test(e.textContent) && !!b && /Weiter/.test(b.textContent);",
          [],
          "the earlier answer drawn in full below the new exchange's question",
          60_000,
        );
        // Read after the engine has drawn two frames: what it lays out only once in view has been laid out by then.
        const offset = await harness.session.executeAsync<number>(
          "var done = arguments[arguments.length - 1];" +
            "requestAnimationFrame(function () { requestAnimationFrame(function () {" +
            "  var a = document.querySelector('[data-scroll]'), b = a.querySelector('[data-current-exchange]');" +
            "  done(b.getBoundingClientRect().top - a.getBoundingClientRect().top); }); });",
        );
        const frames = await harness.session.waitFor<(number | null)[]>("return window.__offsets.length === 6 && window.__offsets;", [], "six frames");
        expect(frames.map((at) => at !== null && Math.abs(at - 12) <= 1)).toEqual(frames.map(() => true));
        expect(Math.abs(offset - 12)).toBeLessThanOrEqual(1);
      });
    });

    it("draws a long code block in parts of lines in one box, with the same lines and text", async () => {
      const lines = Array.from({ length: 2000 }, (_, i) => `Zeile ${i}`);
      lines[700] = "lang ".repeat(200);
      const code = lines.join("\n") + "\n";
      await answerWith("Kurz:\n\n```\na\nb\n```\n\nLang:\n\n```\n" + code + "```\n\nEnde.", 12, "Ende.");
      const found = await harness.session.execute<{
        boxes: number;
        parts: number;
        skippable: boolean;
        text: string;
        selected: string;
        shortLine: number;
        partLine: number;
      }>(
        "var boxes = document.querySelectorAll('[data-slot=answer-markdown] pre'), box = boxes[1];" +
          "var parts = box.querySelectorAll('[data-slot=answer-code-part]');" +
          "var short = boxes[0], pad = parseFloat(getComputedStyle(short).paddingTop) + parseFloat(getComputedStyle(short).paddingBottom);" +
          "parts[0].scrollIntoView({ block: 'start' });" +
          "var range = document.createRange(); range.selectNodeContents(box);" +
          "var selection = getSelection(); selection.removeAllRanges(); selection.addRange(range);" +
          "var selected = selection.toString(); selection.removeAllRanges();" +
          "return { boxes: boxes.length, parts: parts.length," +
          "  skippable: [].slice.call(parts, 0, -1).every(function (p) { return getComputedStyle(p).contentVisibility === 'auto'; })," +
          "  text: box.textContent, selected: selected, shortLine: (short.clientHeight - pad) / 2," +
          "  partLine: parts[0].getBoundingClientRect().height / (parts[0].textContent.split(String.fromCharCode(10)).length - 1)," +
          "  };",
      );
      expect(found.boxes).toBe(2);
      expect(found.parts).toBeGreaterThan(1);
      expect(found.skippable).toBe(true);
      expect(found.text).toBe(code);
      expect(found.selected).toBe(code);
      // Once the part with the long line is in view, the box scrolls as far as it reaches.
      await harness.session.execute(
        "document.querySelectorAll('[data-slot=answer-markdown] pre')[1].querySelectorAll('[data-slot=answer-code-part]')[5].scrollIntoView();",
      );
      await harness.session.waitFor(
        "var box = document.querySelectorAll('[data-slot=answer-markdown] pre')[1]; return box.scrollWidth > box.clientWidth + 500;",
        [],
        "the box scrolling sideways as far as its long line",
      );
      // Sideways every part moves with the box.
      const together = await harness.session.execute<boolean>(
        "var box = document.querySelectorAll('[data-slot=answer-markdown] pre')[1], parts = box.querySelectorAll('[data-slot=answer-code-part]');" +
          "var before = [].map.call(parts, function (p) { return p.getBoundingClientRect().left; });" +
          "box.scrollLeft = 200;" +
          "return [].every.call(parts, function (p, i) { return before[i] - p.getBoundingClientRect().left === 200; });",
      );
      expect(together).toBe(true);
      expect(found.partLine).toBeCloseTo(found.shortLine, 1);
    });
  });
});
