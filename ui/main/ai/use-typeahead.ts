// The letters typed into a choice in quick succession: a pause of a second starts a new search.
import { useCallback, useEffect, useMemo, useRef } from "react";

export interface Typeahead {
  /** Whether a search is under way (a blank then belongs to it rather than choosing). */
  typing: () => boolean;
  /** Adds a typed letter and gives the search so far. */
  add: (letter: string) => string;
}

const pauseMs = 1000;

export function useTypeahead(): Typeahead {
  const search = useRef("");
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const typing = useCallback(() => search.current !== "", []);
  const add = useCallback((letter: string) => {
    search.current += letter;
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      search.current = "";
      timer.current = null;
    }, pauseMs);
    return search.current;
  }, []);
  return useMemo(() => ({ typing, add }), [typing, add]);
}

/** Whether a key press types a letter into a search (no shortcut with Control, Alt or Meta). */
export function typesLetter(event: { key: string; ctrlKey: boolean; altKey: boolean; metaKey: boolean }): boolean {
  return !event.ctrlKey && !event.altKey && !event.metaKey && Array.from(event.key).length === 1;
}
