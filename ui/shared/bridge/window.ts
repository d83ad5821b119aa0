import { invoke } from "./invoke";
import { listen, once, type EventCallback, type UnlistenFn } from "./event";

export type WindowLabel = "main" | "overlay" | "selection";

/**
 * The label of the window this page runs in. Every window loads its own page (main:
 * index.html, overlay: overlay.html, selection: selection.html), so the page's path names it.
 */
export function currentWindowLabel(pathname: string = window.location.pathname): WindowLabel {
  const page = pathname.replace(/\/+$/, "").split("/").pop() ?? "";
  if (page === "overlay.html" || page === "overlay") return "overlay";
  if (page === "selection.html" || page === "selection") return "selection";
  return "main";
}

/** Operations on the page's own window; the native side always acts on the calling window. */
export interface PageWindow {
  readonly label: WindowLabel;
  show(): Promise<void>;
  hide(): Promise<void>;
  setFocusable(value: boolean): Promise<void>;
  setIgnoreCursorEvents(value: boolean): Promise<void>;
  /** Subscribes to an event addressed to this window. */
  listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn>;
  once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn>;
}

export function getCurrentWindow(): PageWindow {
  const label = currentWindowLabel();
  return {
    label,
    show: async () => {
      await invoke("plugin:window|show");
    },
    hide: async () => {
      await invoke("plugin:window|hide");
    },
    setFocusable: async (value) => {
      await invoke("plugin:window|set_focusable", { value });
    },
    setIgnoreCursorEvents: async (value) => {
      await invoke("plugin:window|set_ignore_cursor_events", { value });
    },
    listen: (event, handler) => listen(event, handler, { target: label }),
    once: (event, handler) => once(event, handler, { target: label }),
  };
}
