// Probing the draft's shortcuts while the settings form exists. Runs on the page's script
// thread; answers that arrive after the form has gone are dropped.
import { useEffect, useMemo, useRef, useState } from "react";
import { failureText } from "../../shared/failure-text";
import { shortcutKeys, type Shortcuts } from "../../shared/settings";
import { useAliveRef } from "../../shared/use-alive-ref";
import {
  checksBlock,
  evaluateShortcutChecks,
  probeDebounceMs,
  probeShortcut,
  type ProbeResult,
  type ShortcutChecks,
} from "./checks";

export interface UseShortcutChecks {
  checks: ShortcutChecks;
  /** True while the form must not be saved. */
  blocking: boolean;
}

/**
 * Each text is probed once per form, 300 ms after the shortcuts stopped changing; a result stays
 * as it came. `probe` is the native call (replaced in tests).
 */
export function useShortcutChecks(
  draft: Shortcuts,
  saved: Shortcuts,
  probe: (accelerator: string) => Promise<unknown> = probeShortcut,
): UseShortcutChecks {
  const [results, setResults] = useState<ReadonlyMap<string, ProbeResult>>(() => new Map());
  const sent = useRef(new Set<string>());
  const alive = useAliveRef();
  const probeRef = useRef(probe);
  probeRef.current = probe;

  useEffect(() => {
    const pending = [...new Set(shortcutKeys.map((action) => draft[action]))].filter((text) => !sent.current.has(text));
    if (pending.length === 0) return;
    const store = (text: string, result: ProbeResult) => {
      if (!alive.current) return;
      setResults((current) => new Map(current).set(text, result));
    };
    const timer = setTimeout(() => {
      for (const text of pending) {
        if (sent.current.has(text)) continue;
        sent.current.add(text);
        let answer: Promise<unknown>;
        try {
          answer = probeRef.current(text);
        } catch (failure) {
          answer = Promise.reject(failure);
        }
        answer.then(
          (value) => store(text, { kind: "answer", answer: value }),
          (failure: unknown) => store(text, { kind: "failed", error: failureText(failure) }),
        );
      }
    }, probeDebounceMs);
    return () => clearTimeout(timer);
  }, [draft]);

  return useMemo(() => {
    const checks = evaluateShortcutChecks(results, draft, saved);
    return { checks, blocking: checksBlock(checks, draft, saved) };
  }, [results, draft, saved]);
}
