import { useEffect, useState } from "react";

/** How long a page that is still loading stays out of layout at most. */
export const LAYOUT_HOLD_MS = 3000;

/**
 * Whether the page's content is still kept out of style and layout: while its data load
 * (the window is hidden then anyway), so that the engine's first full layout happens once,
 * with the final content, instead of before the answers and again after them. A load that
 * hangs holds it back for `holdMs` at most: the content then lays out without the data.
 */
export function useLayoutHold(loading: boolean, holdMs: number = LAYOUT_HOLD_MS): boolean {
  const [expired, setExpired] = useState(false);
  useEffect(() => {
    if (!loading) return;
    const timer = setTimeout(() => setExpired(true), holdMs);
    return () => clearTimeout(timer);
  }, [loading, holdMs]);
  return loading && !expired;
}
