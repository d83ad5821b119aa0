// Each built page mounts its view in WebKitGTK under the program's content security policy,
// with no script error and no policy violation, over its shell's background and in the
// typeface, followed by the system's sans-serif fonts for characters it does not cover.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Harness } from "./harness";

let harness: Harness;

beforeAll(async () => {
  harness = await Harness.start();
});

afterAll(async () => {
  await harness?.close();
});

// The overlay window is transparent: only the overlay's panel may cover the screen.
describe.each([
  ["index.html", "main", "rgb(7, 8, 10)"],
  ["overlay.html", "overlay", "rgba(0, 0, 0, 0)"],
  ["selection.html", "selection", "rgb(0, 0, 0)"],
])("%s", (page, label, bodyBackground) => {
  it("mounts #root without console errors or policy violations, in its typeface over its background", async () => {
    await harness.open(page, {
      answers: {
        "plugin:app|version": { value: "0.2.3" },
        "plugin:store|load": { value: 1 },
        "plugin:store|get": { value: [null, false] },
        existing_store_file: { value: null },
      },
    });
    expect(await harness.session.execute("return window.__TL_FAKE__.label;")).toBe(label);
    // The page's entry module renders into #root; wait for it to have content or, for the
    // selection page (blank until a capture arrives), for its subscriptions.
    if (label === "selection") {
      await harness.waitForListener("selection://start");
      await harness.waitForListener("selection://end");
    } else {
      await harness.session.waitFor("return document.getElementById('root').childElementCount > 0;", [], "#root mounted");
    }
    const style = await harness.session.execute<Record<string, string>>(
      "var body = getComputedStyle(document.body);" +
        "return {font: body.fontFamily, body: body.backgroundColor," +
        " html: getComputedStyle(document.documentElement).backgroundColor};",
    );
    expect(style).toEqual({
      font: '"Inter Variable", ui-sans-serif, system-ui, sans-serif',
      body: bodyBackground,
      html: "rgba(0, 0, 0, 0)",
    });
    const report = await harness.probe();
    expect(report).toEqual({ errors: [], violations: [] });
  });
});

describe("the harness itself", () => {
  it("sees an inline script refused and a script error reported", async () => {
    await harness.open("index.html");
    await harness.session.execute(
      "var s = document.createElement('script'); s.textContent = 'window.__inline = 1'; document.head.appendChild(s);" +
        "setTimeout(function () { throw new Error('boom'); }, 0);",
    );
    const report = await harness.session.waitFor<{ errors: string[]; violations: string[] }>(
      "var p = window.__TL_PROBE__; return p.violations.length > 0 && p.errors.length > 0 ? p : null;",
      [],
      "a violation and an error",
    );
    expect(report.violations.join()).toContain("script-src");
    expect(report.errors).toContain("error: Error: boom");
    expect(await harness.session.execute("return window.__inline === undefined;")).toBe(true);
  });

  it("refuses a shell command outside the page's permissions", async () => {
    await harness.open("selection.html");
    const answer = await harness.session.executeAsync(
      "var done = arguments[arguments.length - 1];" +
        "fetch('ipc://localhost/' + encodeURIComponent('plugin:store|load'), {method: 'POST', body: '{}'})" +
        ".then(function (r) { return r.json().then(function (b) { done([r.status, b]); }); });",
    );
    expect(answer).toEqual([403, "Command plugin:store|load not allowed by ACL"]);
  });
});
