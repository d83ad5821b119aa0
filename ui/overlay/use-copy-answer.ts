import { useCallback, useEffect, useRef, useState } from "react";
import { failureText } from "../shared/failure-text";

const copiedFor = 1500;

/** Copies the latest copy text to the clipboard; `copied` shows for a moment after a success. */
export function useCopyAnswer(
  text: string | null,
  reportError: (text: string) => void,
): { copied: boolean; copy: () => boolean } {
  const [copied, setCopied] = useState(false);
  const latest = useRef(text);
  latest.current = text;
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      clearTimeout(timer.current);
    };
  }, []);

  const copy = useCallback((): boolean => {
    const current = latest.current;
    if (current === null) return false;
    const write = async () => navigator.clipboard.writeText(current);
    write().then(
      () => {
        if (!alive.current) return;
        clearTimeout(timer.current);
        setCopied(true);
        timer.current = setTimeout(() => setCopied(false), copiedFor);
      },
      (failure: unknown) => {
        if (alive.current) reportError(`Antwort nicht kopiert: ${failureText(failure)}`);
      },
    );
    return true;
  }, [reportError]);

  return { copied, copy };
}
