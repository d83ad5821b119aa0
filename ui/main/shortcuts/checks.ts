// The shortcut checks of the settings form: every draft text is tried on the native side
// (`shortcut_probe`) and each action gets a verdict that decides whether the form may be saved.
import { invoke } from "../../shared/bridge";
import { shortcutKeys, shortcutLabels, type ShortcutKey, type Shortcuts } from "../../shared/settings";

/** Quiet time after the last keystroke before a text is probed. */
export const probeDebounceMs = 300;

/** The native probe's answer for one accelerator text. */
export type ProbeAnswer =
  | { status: "free"; canonical: string }
  | { status: "taken"; canonical: string; message: string }
  | { status: "invalid"; message: string }
  | { status: "ownedByApp"; canonical: string };

/** What is stored for one probed text: the answer as it came, or the failure of the call. */
export type ProbeResult = { kind: "answer"; answer: unknown } | { kind: "failed"; error: string };

export type ShortcutCheck =
  | { state: "checking" }
  | { state: "ok" }
  | { state: "conflict"; text: string; duplicate?: true };

export type ShortcutChecks = Record<ShortcutKey, ShortcutCheck>;

/** Asks the native side whether an accelerator could be registered now. */
export function probeShortcut(accelerator: string): Promise<unknown> {
  return invoke("shortcut_probe", { accelerator });
}

function field(answer: unknown, name: string): string | undefined {
  if (typeof answer !== "object" || answer === null) return undefined;
  const value = (answer as Record<string, unknown>)[name];
  return typeof value === "string" ? value : undefined;
}

function answerJson(answer: unknown): string {
  try {
    return JSON.stringify(answer) ?? String(answer);
  } catch {
    return String(answer);
  }
}

/**
 * The check of one action. `seen` maps a canonical text to the first action that had it; it is
 * filled here, so the actions must be evaluated in their fixed order with one map.
 */
export function evaluateShortcutCheck(
  action: ShortcutKey,
  result: ProbeResult | undefined,
  draft: Shortcuts,
  saved: Shortcuts,
  seen: Map<string, ShortcutKey>,
): ShortcutCheck {
  if (result === undefined) return { state: "checking" };
  if (result.kind === "failed") return { state: "conflict", text: `Prüfung fehlgeschlagen: ${result.error}` };
  const answer = result.answer;
  const status = field(answer, "status");
  if (status === "invalid") return { state: "conflict", text: `Kein gültiges Kürzel: ${field(answer, "message") ?? ""}` };

  const canonical = field(answer, "canonical");
  if (canonical !== undefined) {
    const earlier = seen.get(canonical);
    if (earlier !== undefined) {
      return { state: "conflict", duplicate: true, text: `Schon für „${shortcutLabels[earlier]}" vergeben.` };
    }
    seen.set(canonical, action);
  }

  if (status === "free" && canonical !== undefined) return { state: "ok" };
  if (status === "ownedByApp" && canonical !== undefined) {
    return draft[action] === saved[action]
      ? { state: "ok" }
      : { state: "conflict", text: "Von dieser App schon für eine andere Aktion belegt." };
  }
  if (status === "taken" && canonical !== undefined && field(answer, "message") !== undefined) {
    return { state: "conflict", text: `Von einem anderen Programm belegt (${field(answer, "message")}).` };
  }
  return { state: "conflict", text: `Unerwartete Antwort der Prüfung: ${answerJson(answer)}` };
}

/** The checks of all eight actions from the stored probe results. */
export function evaluateShortcutChecks(
  results: ReadonlyMap<string, ProbeResult>,
  draft: Shortcuts,
  saved: Shortcuts,
): ShortcutChecks {
  const seen = new Map<string, ShortcutKey>();
  const checks = {} as ShortcutChecks;
  for (const action of shortcutKeys) {
    checks[action] = evaluateShortcutCheck(action, results.get(draft[action]), draft, saved, seen);
  }
  return checks;
}

/**
 * Saving is blocked by any duplicate, and by any changed shortcut that is not known to be fine.
 * An unchanged shortcut that became taken since it was saved is shown but does not block.
 */
export function checksBlock(checks: ShortcutChecks, draft: Shortcuts, saved: Shortcuts): boolean {
  return shortcutKeys.some((action) => {
    const check = checks[action];
    if (check.state === "conflict" && check.duplicate) return true;
    return draft[action] !== saved[action] && check.state !== "ok";
  });
}
