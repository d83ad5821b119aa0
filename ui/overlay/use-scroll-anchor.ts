// The content area's scroll anchor for the view's life: a new exchange lands at its place
// whenever the shown capture's generation changes (see scroll-anchor).
import { useCallback, useLayoutEffect, useRef } from "react";
import { ScrollAnchor } from "./scroll-anchor";

/** Gives the ref callback of the content area; `generation` is the shown capture's. */
export function useScrollAnchor(generation: number | undefined): (area: HTMLElement | null) => void {
  const anchor = useRef<ScrollAnchor | null>(null);
  const areaRef = useCallback((area: HTMLElement | null) => {
    anchor.current?.stop();
    anchor.current = area === null ? null : new ScrollAnchor(area);
  }, []);
  useLayoutEffect(() => {
    if (generation !== undefined) anchor.current?.land();
  }, [generation]);
  return areaRef;
}
