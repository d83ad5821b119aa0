// The overlay's operations on its own window: the window shell's calls and the native
// overlay commands. Each call acts on the calling window, the overlay.
import { invoke, listen, type UnlistenFn } from "../shared/bridge";
import { failureText } from "../shared/failure-text";
import type { CaptureAffinity } from "./affinity";
import { cornerBounds, type Bounds, type Corner, type MonitorArea } from "./placement";

export const EVENT_TOGGLE = "overlay://toggle";
export const EVENT_INTERACT = "overlay://interact";
export const EVENT_CORNER = "overlay://corner";

export interface OverlayWindowPort {
  applyBounds(bounds: Bounds): Promise<void>;
  /** Places the window in the corner of the monitor under the pointer; gives the bounds. */
  placeOnCursorMonitor(corner: Corner): Promise<Bounds>;
  /** Places the window in the corner of the monitor it is on; gives the bounds. */
  placeOnWindowMonitor(corner: Corner): Promise<Bounds>;
  showOverlay(): Promise<void>;
  hideOverlay(): Promise<void>;
  forceTopmost(): Promise<void>;
  /** Writing mode on: takes clicks, keys and the focus; off: lets them through and hands the focus back. */
  setInteractive(on: boolean): Promise<void>;
  /** Never fails: a rejection becomes an answer of kind `error`. */
  readCaptureAffinity(): Promise<CaptureAffinity>;
  onOverlayEvent(event: string, handler: (payload: unknown) => void): Promise<UnlistenFn>;
}

/**
 * This page always runs in the window `overlay`. Its window calls go to the shell directly:
 * the shared window helper would become a page chunk of its own, shared only with the
 * selection page.
 */
export const overlayLabel = "overlay";

/** Subscribes to an event addressed to the overlay window. */
export function listenOnOverlay<T>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  return listen<T>(event, (delivered) => handler(delivered.payload), { target: overlayLabel });
}

async function shell(command: string, args?: Record<string, unknown>): Promise<void> {
  await invoke(`plugin:window|${command}`, args);
}

async function applyBounds(bounds: Bounds): Promise<void> {
  const { x, y, width, height } = bounds;
  await invoke("overlay_set_bounds", { x, y, width, height });
}

async function placeOn(command: string, corner: Corner): Promise<Bounds> {
  const area = await invoke<MonitorArea>(command);
  const bounds = cornerBounds(area, corner);
  await applyBounds(bounds);
  return bounds;
}

export const overlayWindowPort: OverlayWindowPort = {
  applyBounds,
  placeOnCursorMonitor: (corner) => placeOn("overlay_cursor_area", corner),
  placeOnWindowMonitor: (corner) => placeOn("overlay_window_area", corner),
  showOverlay: () => shell("show"),
  hideOverlay: () => shell("hide"),
  forceTopmost: async () => {
    await invoke("overlay_force_topmost");
  },
  setInteractive: async (on) => {
    await shell("set_ignore_cursor_events", { value: !on });
    await shell("set_focusable", { value: on });
    await invoke(on ? "overlay_take_foreground" : "overlay_restore_foreground");
  },
  readCaptureAffinity: () =>
    invoke<CaptureAffinity>("overlay_capture_affinity").catch(
      (failure: unknown): CaptureAffinity => ({ kind: "error", message: failureText(failure) }),
    ),
  onOverlayEvent: (event, handler) => listenOnOverlay(event, handler),
};
