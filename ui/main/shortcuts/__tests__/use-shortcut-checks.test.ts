import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { defaultSettings, type Shortcuts } from "../../../shared/settings";
import { probeDebounceMs } from "../checks";
import { useShortcutChecks } from "../use-shortcut-checks";

const saved: Shortcuts = { ...defaultSettings.shortcuts };

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

function setup() {
  const answers = new Map<string, { resolve: (value: unknown) => void; reject: (error: unknown) => void }>();
  const probe = vi.fn(
    (text: string) =>
      new Promise<unknown>((resolve, reject) => {
        answers.set(text, { resolve, reject });
      }),
  );
  const hook = renderHook(({ draft }) => useShortcutChecks(draft, saved, probe), { initialProps: { draft: saved } });
  const answer = async (text: string, value: unknown) => {
    await act(async () => answers.get(text)!.resolve(value));
  };
  return { probe, hook, answer, answers };
}

describe("useShortcutChecks", () => {
  test("probes the eight texts once, 300 ms after the form starts, and shows nothing for this program's shortcuts", async () => {
    const { probe, hook, answer } = setup();
    expect(Object.values(hook.result.current.checks).every((c) => c.state === "checking")).toBe(true);
    act(() => vi.advanceTimersByTime(probeDebounceMs - 1));
    expect(probe).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(probe.mock.calls.map(([text]) => text)).toEqual(Object.values(saved));
    for (const [i, text] of Object.values(saved).entries()) await answer(text, { status: "ownedByApp", canonical: `c${i}` });
    expect(Object.values(hook.result.current.checks).every((c) => c.state === "ok")).toBe(true);
    expect(hook.result.current.blocking).toBe(false);
  });

  test("keystrokes less than 300 ms apart send one probe, for the last text; a changed row blocks until it is free", async () => {
    const { probe, hook, answer } = setup();
    act(() => vi.advanceTimersByTime(probeDebounceMs));
    probe.mockClear();
    for (const text of ["A", "Al", "Alt", "Alt+", "Alt+R"]) {
      hook.rerender({ draft: { ...saved, region: text } });
      act(() => vi.advanceTimersByTime(probeDebounceMs - 1));
    }
    expect(probe).not.toHaveBeenCalled();
    expect(hook.result.current.checks.region).toEqual({ state: "checking" });
    expect(hook.result.current.blocking).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(probe.mock.calls).toEqual([["Alt+R"]]);
    await answer("Alt+R", { status: "free", canonical: "alt+r" });
    expect(hook.result.current.checks.region).toEqual({ state: "ok" });
    // The other rows are still unanswered but unchanged: they do not block.
    expect(hook.result.current.blocking).toBe(false);
  });

  test("a text is probed once per form, and a failed call is shown as its text", async () => {
    const { probe, hook, answers } = setup();
    act(() => vi.advanceTimersByTime(probeDebounceMs));
    hook.rerender({ draft: { ...saved, region: "Alt+R" } });
    act(() => vi.advanceTimersByTime(probeDebounceMs));
    await act(async () => answers.get("Alt+R")!.reject("Freigabe fehlgeschlagen"));
    hook.rerender({ draft: { ...saved } });
    act(() => vi.advanceTimersByTime(probeDebounceMs));
    hook.rerender({ draft: { ...saved, region: "Alt+R" } });
    act(() => vi.advanceTimersByTime(probeDebounceMs));
    expect(probe.mock.calls.filter(([text]) => text === "Alt+R")).toHaveLength(1);
    expect(probe).toHaveBeenCalledTimes(9);
    expect(hook.result.current.checks.region).toEqual({ state: "conflict", text: "Prüfung fehlgeschlagen: Freigabe fehlgeschlagen" });
    expect(hook.result.current.blocking).toBe(true);
  });
});
