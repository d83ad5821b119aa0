import { describe, expect, test } from "vitest";
import { defaultSettings, type ShortcutKey, type Shortcuts } from "../../../shared/settings";
import { checksBlock, evaluateShortcutCheck, evaluateShortcutChecks, type ProbeResult } from "../checks";

const saved: Shortcuts = { ...defaultSettings.shortcuts };
const answer = (value: unknown): ProbeResult => ({ kind: "answer", answer: value });

describe("evaluateShortcutCheck", () => {
  const changed: Shortcuts = { ...saved, region: "Alt+R" };
  test.each<[string, ShortcutKey, ProbeResult | undefined, Shortcuts, unknown]>([
    ["no answer yet", "region", undefined, changed, { state: "checking" }],
    ["a failed call", "region", { kind: "failed", error: "Freigabe fehlgeschlagen" }, changed, { state: "conflict", text: "Prüfung fehlgeschlagen: Freigabe fehlgeschlagen" }],
    ["invalid", "region", answer({ status: "invalid", message: "Unbekannte Taste „Q1“" }), changed, { state: "conflict", text: "Kein gültiges Kürzel: Unbekannte Taste „Q1“" }],
    ["free", "region", answer({ status: "free", canonical: "alt+KeyR" }), changed, { state: "ok" }],
    ["owned and unchanged", "region", answer({ status: "ownedByApp", canonical: "x" }), saved, { state: "ok" }],
    ["owned and changed", "region", answer({ status: "ownedByApp", canonical: "x" }), changed, { state: "conflict", text: "Von dieser App schon für eine andere Aktion belegt." }],
    ["taken", "region", answer({ status: "taken", canonical: "x", message: "gnome-shell" }), changed, { state: "conflict", text: "Von einem anderen Programm belegt (gnome-shell)." }],
    ["something else", "region", answer({ status: "busy" }), changed, { state: "conflict", text: 'Unerwartete Antwort der Prüfung: {"status":"busy"}' }],
    ["not an object", "region", answer(null), changed, { state: "conflict", text: "Unerwartete Antwort der Prüfung: null" }],
  ])("%s", (_, action, result, draft, expected) => {
    expect(evaluateShortcutCheck(action, result, draft, saved, new Map())).toEqual(expected);
  });

  test("a canonical seen for an earlier action is a duplicate naming its label, with „ and a plain quote", () => {
    const seen = new Map<string, ShortcutKey>([["shift+super+1", "fullscreen"]]);
    expect(evaluateShortcutCheck("region", answer({ status: "free", canonical: "shift+super+1" }), saved, saved, seen)).toEqual({
      state: "conflict",
      duplicate: true,
      text: 'Schon für „Vollbild" vergeben.',
    });
  });

  test("failed and invalid results leave `seen` alone; every other action records its canonical", () => {
    const seen = new Map<string, ShortcutKey>();
    evaluateShortcutCheck("fullscreen", answer({ status: "invalid", message: "x" }), saved, saved, seen);
    evaluateShortcutCheck("region", { kind: "failed", error: "x" }, saved, saved, seen);
    expect(seen.size).toBe(0);
    evaluateShortcutCheck("interact", answer({ status: "taken", canonical: "c", message: "m" }), saved, saved, seen);
    expect(seen.get("c")).toBe("interact");
  });
});

describe("evaluateShortcutChecks and blocking", () => {
  const resultsFor = (entries: Record<string, unknown>) => new Map(Object.entries(entries).map(([text, value]) => [text, answer(value)]));
  const owned = Object.fromEntries(Object.values(saved).map((text, i) => [text, { status: "ownedByApp", canonical: `c${i}` }]));

  test("the saved shortcuts, all owned, are fine and do not block", () => {
    const checks = evaluateShortcutChecks(resultsFor(owned), saved, saved);
    expect(Object.values(checks).every((check) => check.state === "ok")).toBe(true);
    expect(checksBlock(checks, saved, saved)).toBe(false);
  });

  test("two texts with one canonical: the later action is the duplicate and blocks", () => {
    const draft = { ...saved, cornerTopLeft: "shift+cmdorctrl+1" };
    const checks = evaluateShortcutChecks(resultsFor({ ...owned, "shift+cmdorctrl+1": { status: "ownedByApp", canonical: "c0" } }), draft, saved);
    expect(checks.fullscreen).toEqual({ state: "ok" });
    expect(checks.cornerTopLeft).toEqual({ state: "conflict", duplicate: true, text: 'Schon für „Vollbild" vergeben.' });
    expect(checksBlock(checks, draft, saved)).toBe(true);
  });

  test.each<[string, Partial<Shortcuts>, Record<string, unknown>, boolean]>([
    ["a changed shortcut still being checked", { region: "Alt+R" }, {}, true],
    ["a changed shortcut that is free", { region: "Alt+R" }, { "Alt+R": { status: "free", canonical: "alt+r" } }, false],
    ["a changed shortcut that is taken", { region: "Alt+R" }, { "Alt+R": { status: "taken", canonical: "alt+r", message: "m" } }, true],
    ["an unchanged shortcut taken meanwhile", {}, { [saved.region]: { status: "taken", canonical: "x", message: "m" } }, false],
  ])("%s: blocking %s", (_, change, extra, blocking) => {
    const draft = { ...saved, ...change };
    const checks = evaluateShortcutChecks(resultsFor({ ...owned, ...extra }), draft, saved);
    expect(checksBlock(checks, draft, saved)).toBe(blocking);
  });
});
