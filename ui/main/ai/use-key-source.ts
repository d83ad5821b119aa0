// Where the API key in effect comes from, asked once when the settings dialog opens
// and again after each save or removal of the stored key.
import { useCallback, useEffect, useRef, useState } from "react";
import { normalizeAiError, readKeySource, type AiError, type KeySource } from "../../shared/ai";

export type KeyStatus =
  | { state: "loading" }
  | { state: "ready"; source: KeySource }
  | { state: "error"; error: AiError };

export interface UseKeySource {
  status: KeyStatus;
  /** Asks again; the current status stays visible until the answer. */
  refresh: () => void;
}

export function useKeySource(): UseKeySource {
  const [status, setStatus] = useState<KeyStatus>({ state: "loading" });
  // Only the answer of the latest call counts, and none once the dialog's body is gone.
  const latest = useRef(0);
  const alive = useRef(true);

  const refresh = useCallback(() => {
    const call = ++latest.current;
    const counts = () => alive.current && call === latest.current;
    readKeySource().then(
      (source) => {
        if (counts()) setStatus({ state: "ready", source });
      },
      (failure: unknown) => {
        if (counts()) setStatus({ state: "error", error: normalizeAiError(failure) });
      },
    );
  }, []);

  useEffect(() => {
    alive.current = true;
    refresh();
    return () => {
      alive.current = false;
    };
  }, [refresh]);

  return { status, refresh };
}
