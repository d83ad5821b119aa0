// The selection page in WebKitGTK: a capture arrives by event, its picture is fetched and
// decoded before the window is shown, and a drag, Esc or a right click ends the selection.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { Harness } from "./harness";
import type { Answer } from "./server";

let harness: Harness;
let viewport: { width: number; height: number };
let jpegBase64: string;

const ESCAPE = "\uE00C";

/** A JPEG of twice the window's size, as a display with backing scale 2 gives it. */
async function makeJpeg(width: number, height: number): Promise<string> {
  return harness.session.execute<string>(
    "var c = document.createElement('canvas'); c.width = arguments[0]; c.height = arguments[1];" +
      "var g = c.getContext('2d'); g.fillStyle = '#204060'; g.fillRect(0, 0, c.width, c.height);" +
      "g.fillStyle = '#e0c040'; for (var x = 0; x < c.width; x += 64) g.fillRect(x, 0, 8, c.height);" +
      "return c.toDataURL('image/jpeg', 0.9).split(',')[1];",
    [width, height],
  );
}

async function openWithCapture(answers: Record<string, Answer | Answer[]> = {}, captureId = 1): Promise<void> {
  await harness.open("selection.html", {
    answers: {
      selection_image: { bytesBase64: jpegBase64 },
      selection_show: { value: null },
      selection_finish: { value: true },
      ...answers,
    },
  });
  await harness.waitForListener("selection://start");
  await harness.waitForListener("selection://end");
  await harness.waitForCalls("plugin:event|ready");
  await harness.emit("selection://start", { captureId }, "selection");
  await harness.waitForCalls("selection_show");
}

async function finishes(): Promise<unknown[]> {
  return (await harness.calls()).filter((c) => c.name === "selection_finish").map((c) => c.args);
}

async function drag(from: [number, number], to: [number, number]): Promise<void> {
  await harness.session.pointer([
    { type: "pointerMove", x: from[0], y: from[1] },
    { type: "pointerDown", button: 0 },
    { type: "pointerMove", x: Math.round((from[0] + to[0]) / 2), y: Math.round((from[1] + to[1]) / 2) },
    { type: "pointerMove", x: to[0], y: to[1] },
    { type: "pointerUp", button: 0 },
  ]);
}

/**
 * The rectangle once the drag's last move has reached the page: the driver can answer the
 * actions before the page has drawn that move, so a rectangle read at once may show an earlier one.
 */
async function rectReaching(right: number, bottom: number): Promise<{ rect: number[]; label: string }> {
  return harness.session.waitFor<{ rect: number[]; label: string }>(
    "var r = document.querySelector('[data-testid=\"selection-rect\"]'); if (!r) return null;" +
      "var b = r.getBoundingClientRect(); if (b.right !== arguments[0] || b.bottom !== arguments[1]) return null;" +
      "return { rect: [b.left, b.top, b.width, b.height], label: r.textContent };",
    [right, bottom],
    `the selection rectangle reaching ${right},${bottom}`,
  );
}

beforeAll(async () => {
  harness = await Harness.start();
  await harness.open("selection.html");
  viewport = await harness.session.execute<{ width: number; height: number }>(
    "return { width: window.innerWidth, height: window.innerHeight };",
  );
  jpegBase64 = await makeJpeg(viewport.width * 2, viewport.height * 2);
});

afterAll(async () => {
  await harness?.close();
});

beforeEach(async () => {
  await harness.session.releaseActions().catch(() => {});
});

describe("selection page", () => {
  it("fetches the picture, decodes it and only then asks to be shown", async () => {
    await openWithCapture({}, 7);
    const calls = await harness.calls();
    expect(calls.map((c) => [c.name, c.args])).toEqual([
      ["plugin:event|listen", expect.objectContaining({ event: "selection://start", target: { kind: "WebviewWindow", label: "selection" } })],
      ["plugin:event|listen", expect.objectContaining({ event: "selection://end", target: { kind: "WebviewWindow", label: "selection" } })],
      ["plugin:event|ready", {}],
      ["selection_image", { captureId: 7 }],
      ["selection_show", { captureId: 7 }],
    ]);
    const image = await harness.session.execute<{ complete: boolean; natural: number; client: number }>(
      "var i = document.querySelector('img[alt=\"Eingefrorener Bildschirm\"]');" +
        "return { complete: i.complete, natural: i.naturalWidth, client: i.clientWidth };",
    );
    expect(image).toEqual({ complete: true, natural: viewport.width * 2, client: viewport.width });
    expect(await harness.probe()).toEqual({ errors: [], violations: [] });
  });

  it("sends the dragged rectangle in picture pixels at scale 2, with the size label as preview", async () => {
    await openWithCapture();
    await harness.session.pointer([
      { type: "pointerMove", x: 10, y: 20 },
      { type: "pointerDown", button: 0 },
      { type: "pointerMove", x: 60, y: 45 },
      { type: "pointerMove", x: 110, y: 70 },
    ]);
    const preview = await rectReaching(110, 70);
    expect(preview).toEqual({ rect: [10, 20, 100, 50], label: "200 × 100" });
    await harness.session.pointer([{ type: "pointerUp", button: 0 }]);
    await harness.waitForCalls("selection_finish");
    expect(await finishes()).toEqual([{ captureId: 1, result: { kind: "selected", rect: { x: 20, y: 40, width: 200, height: 100 } } }]);
  });

  it("shows the picture undimmed inside the dragged rectangle and dimmed to half outside it", async () => {
    await openWithCapture();
    await harness.session.pointer([
      { type: "pointerMove", x: 10, y: 20 },
      { type: "pointerDown", button: 0 },
      { type: "pointerMove", x: 60, y: 45 },
      { type: "pointerMove", x: 110, y: 70 },
    ]);
    await rectReaching(110, 70);
    // The picture's stripes lie every 32 view pixels, 4 wide: view x 64-67 is a stripe, x 80 is ground.
    const look = await harness.session.execute<{ dims: string[]; box: number[]; inside: number[][] }>(
      "var c = document.querySelector('canvas'), b = c.getBoundingClientRect(), g = c.getContext('2d');" +
        "var s = c.width / b.width;" +
        "var at = function (x, y) { return Array.prototype.slice.call(g.getImageData(Math.round((x - b.left) * s), Math.round((y - b.top) * s), 1, 1).data); };" +
        "var dims = Array.prototype.filter.call(document.querySelectorAll('main div'), function (d) {" +
        "  var r = d.getBoundingClientRect(); return r.width === window.innerWidth && r.height === window.innerHeight && getComputedStyle(d).backgroundColor !== 'rgba(0, 0, 0, 0)';" +
        "}).map(function (d) { return getComputedStyle(d).backgroundColor; });" +
        "return { dims: dims, box: [b.left, b.top, b.width, b.height], inside: [at(65, 45), at(80, 45)] };",
    );
    await harness.session.releaseActions();
    // One half dim over the whole picture; over it, the rectangle's own part of the picture, in place.
    expect(look.dims).toHaveLength(1);
    expect(look.dims[0]).toMatch(/^(rgba\(0, 0, 0, 0\.5\)|oklab\(0 0 0 \/ 0\.5\))$/);
    expect(look.box).toEqual([10, 20, 100, 50]);
    const near = (actual: number[], expected: number[]) =>
      expect(actual.every((v, i) => Math.abs(v - expected[i]!) <= 14), `${JSON.stringify(actual)} ≈ ${JSON.stringify(expected)}`).toBe(true);
    near(look.inside[0]!, [0xe0, 0xc0, 0x40, 255]);
    near(look.inside[1]!, [0x20, 0x40, 0x60, 255]);
    expect(await harness.probe()).toEqual({ errors: [], violations: [] });
  });

  it("gives the same rectangle for a drag from bottom right to top left", async () => {
    await openWithCapture();
    await drag([110, 70], [10, 20]);
    await harness.waitForCalls("selection_finish");
    expect(await finishes()).toEqual([{ captureId: 1, result: { kind: "selected", rect: { x: 20, y: 40, width: 200, height: 100 } } }]);
  });

  it("keeps a drag into the window's corner inside the picture", async () => {
    await openWithCapture();
    await drag([viewport.width - 30, viewport.height - 20], [viewport.width - 1, viewport.height - 1]);
    await harness.waitForCalls("selection_finish");
    const [finish] = (await finishes()) as Array<{ result: { rect: { x: number; y: number; width: number; height: number } } }>;
    const rect = finish!.result.rect;
    expect(rect).toEqual({ x: (viewport.width - 30) * 2, y: (viewport.height - 20) * 2, width: 58, height: 38 });
    expect(rect.x + rect.width).toBeLessThanOrEqual(viewport.width * 2);
  });

  it("sends nothing for a drag under 8 picture pixels and keeps the selection open", async () => {
    await openWithCapture();
    await drag([50, 50], [53, 80]);
    await harness.session.waitFor("return !!document.querySelector('[role=note]');", [], "the hint again");
    expect(await finishes()).toEqual([]);
    await drag([50, 50], [90, 80]);
    await harness.waitForCalls("selection_finish");
    expect(await finishes()).toEqual([{ captureId: 1, result: { kind: "selected", rect: { x: 100, y: 100, width: 80, height: 60 } } }]);
  });

  it("puts the hint 16 px below the window top, centred on one line, and an error line 16 px above its bottom", async () => {
    await openWithCapture({ selection_finish: { reject: "Kanal zu" } });
    const hint = await harness.session.execute<{ top: number; centre: number; overflow: number; lines: number }>(
      "var n = document.querySelector('[role=note]'), b = n.getBoundingClientRect(), k = n.querySelector('kbd').getBoundingClientRect();" +
        "return { top: b.top, centre: b.left + b.width / 2 - window.innerWidth / 2, overflow: n.scrollWidth - n.clientWidth," +
        "  lines: Math.round((b.height - 2) / k.height) };",
    );
    // Centred, on one line, and wide enough for all of it.
    expect(hint).toEqual({ top: 16, centre: expect.closeTo(0, 0), overflow: 0, lines: 1 });
    await drag([50, 50], [90, 80]);
    const gap = await harness.session.waitFor<number | null>(
      "var a = document.querySelector('[role=alert]'); return a ? window.innerHeight - a.getBoundingClientRect().bottom : null;",
      [],
      "the error line",
    );
    expect(gap).toBe(16);
  });

  it.each([
    [27, "below"],
    [28, "above"],
  ])("puts the size label of a rectangle whose top is at %i px %s it", async (top, side) => {
    await openWithCapture();
    await harness.session.pointer([
      { type: "pointerMove", x: 60, y: top },
      { type: "pointerDown", button: 0 },
      { type: "pointerMove", x: 160, y: top + 60 },
    ]);
    const place = await harness.session.waitFor<{ rectTop: number; rectBottom: number; labelTop: number; labelBottom: number } | null>(
      "var r = document.querySelector('[data-testid=\"selection-rect\"]');" +
        "var l = document.querySelector('[data-testid=\"selection-size\"]'); if (!r || !l) return null;" +
        "var a = r.getBoundingClientRect(), b = l.getBoundingClientRect();" +
        "return { rectTop: a.top, rectBottom: a.bottom, labelTop: b.top, labelBottom: b.bottom };",
      [],
      "the size label",
    );
    await harness.session.releaseActions();
    expect(place!.rectTop).toBe(top);
    if (side === "above") expect(place!.labelBottom).toBeLessThanOrEqual(place!.rectTop);
    else expect(place!.labelTop).toBeGreaterThanOrEqual(place!.rectBottom);
  });

  it("cancels with Esc only while a picture is shown", async () => {
    await harness.open("selection.html", { answers: { selection_finish: { value: true } } });
    await harness.waitForListener("selection://end");
    await harness.session.keys(ESCAPE);
    expect(await finishes()).toEqual([]);
    await openWithCapture();
    await harness.session.keys(ESCAPE);
    await harness.waitForCalls("selection_finish");
    expect(await finishes()).toEqual([{ captureId: 1, result: { kind: "cancelled" } }]);
  });

  it("cancels with a right click, also during a drag", async () => {
    await openWithCapture();
    await harness.session.pointer([
      { type: "pointerMove", x: 100, y: 100 },
      { type: "pointerDown", button: 0 },
      { type: "pointerMove", x: 200, y: 180 },
      { type: "pointerDown", button: 2 },
      { type: "pointerUp", button: 2 },
    ]);
    await harness.waitForCalls("selection_finish");
    expect((await finishes())[0]).toEqual({ captureId: 1, result: { kind: "cancelled" } });
    await harness.session.releaseActions();
    expect(JSON.stringify(await finishes())).not.toContain("selected");
  });

  it("goes blank when its selection ends", async () => {
    await openWithCapture();
    await harness.emit("selection://end", { captureId: 1, result: { kind: "cancelled" } }, "selection");
    await harness.session.waitFor("return document.getElementById('root').childElementCount === 0;", [], "a blank page");
  });

  it("never shows a picture superseded while it loaded", async () => {
    await harness.open("selection.html", {
      answers: {
        selection_image: [{ defer: true }, { bytesBase64: jpegBase64 }],
        selection_show: { value: null },
      },
    });
    await harness.waitForListener("selection://start");
    await harness.emit("selection://start", { captureId: 1 }, "selection");
    await harness.waitForCalls("selection_image");
    await harness.emit("selection://start", { captureId: 2 }, "selection");
    await harness.waitForCalls("selection_show");
    await harness.settle("selection_image", { bytesBase64: jpegBase64 });
    await harness.session.execute("return new Promise(function (r) { setTimeout(r, 0); });");
    const shows = (await harness.calls()).filter((c) => c.name === "selection_show").map((c) => c.args);
    expect(shows).toEqual([{ captureId: 2 }]);
  });

  it("finishes as failed when the picture cannot be decoded", async () => {
    await harness.open("selection.html", {
      answers: { selection_image: { bytesBase64: btoa("kein JPEG") }, selection_finish: { value: true } },
    });
    await harness.waitForListener("selection://start");
    await harness.emit("selection://start", { captureId: 3 }, "selection");
    const [finish] = await harness.waitForCalls("selection_finish");
    expect(finish!.args).toMatchObject({ captureId: 3, result: { kind: "failed" } });
    expect((finish!.args.result as { message: string }).message).toMatch(/^Bild 3 nicht dekodierbar: /);
    expect((await harness.calls()).some((c) => c.name === "selection_show")).toBe(false);
  });
});
