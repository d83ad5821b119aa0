// The provider's model list for the settings dialog; reloaded whenever the stored key changes.
import { useCallback, useEffect, useRef, useState } from "react";
import { listen } from "../../shared/bridge";
import { failureText } from "../../shared/failure-text";
import { keyChangedEvent, listAiModels, normalizeAiError, type AiError, type SelectableModel } from "../../shared/ai";

export type ModelList =
  | { state: "loading" }
  | { state: "ready"; models: SelectableModel[] }
  | { state: "noKey" }
  | { state: "error"; error: AiError };

export interface UseModelList {
  list: ModelList;
  /** Goes back to loading at once and asks again. */
  reload: () => void;
  /** Set when the key-change subscription could not be made. */
  listenError: string | null;
}

export function useModelList(): UseModelList {
  const [list, setList] = useState<ModelList>({ state: "loading" });
  const [listenError, setListenError] = useState<string | null>(null);
  const latest = useRef(0);
  const alive = useRef(true);

  const reload = useCallback(() => {
    const call = ++latest.current;
    const counts = () => alive.current && call === latest.current;
    setList({ state: "loading" });
    listAiModels().then(
      (models) => {
        if (counts()) setList({ state: "ready", models });
      },
      (failure: unknown) => {
        if (!counts()) return;
        const error = normalizeAiError(failure);
        setList(error.kind === "missingKey" ? { state: "noKey" } : { state: "error", error });
      },
    );
  }, []);

  useEffect(() => {
    alive.current = true;
    reload();
    let unlisten: (() => void) | null = null;
    let subscribed = true;
    listen(keyChangedEvent, () => reload()).then(
      (stop) => {
        if (subscribed) unlisten = stop;
        else stop();
      },
      (failure: unknown) => {
        if (subscribed) setListenError(`Lädt nach einer Schlüssel-Änderung nicht neu: ${failureText(failure)}`);
      },
    );
    return () => {
      alive.current = false;
      subscribed = false;
      unlisten?.();
    };
  }, [reload]);

  return { list, reload, listenError };
}
