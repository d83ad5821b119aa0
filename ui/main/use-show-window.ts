import { useLayoutEffect, useRef } from "react";
import { invoke } from "../shared/bridge";

// The window command straight through the bridge: the window module stays the selection page's own.
const showThisWindow = async (): Promise<void> => {
  await invoke("plugin:window|show");
};

/**
 * Shows the main window once its content can paint: the native side keeps the window
 * hidden until the page asks (at most a few seconds), so that it never stands as an
 * empty box while the page starts. Asks once, when `ready` first turns true: as soon as
 * that content is in the document, before the engine lays it out, so that the window maps
 * while the page lays out instead of after.
 */
export function useShowWindowWhenReady(ready: boolean, show: () => Promise<void> = showThisWindow): void {
  const asked = useRef(false);
  useLayoutEffect(() => {
    if (!ready || asked.current) return;
    asked.current = true;
    show().catch((failure: unknown) => {
      console.warn("Fenster anzeigen fehlgeschlagen", failure);
    });
  }, [ready, show]);
}
