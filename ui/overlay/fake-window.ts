// A window port for the overlay's tests, in place of the window shell and the native commands.
import type { CaptureAffinity } from "./affinity";
import { cornerBounds, type MonitorArea } from "./placement";
import type { OverlayWindowPort } from "./window-port";

export const cursorArea: MonitorArea = { workArea: { x: 0, y: 25, width: 1440, height: 875 }, scaleFactor: 1 };
export const windowArea: MonitorArea = { workArea: { x: 1440, y: 0, width: 1920, height: 1080 }, scaleFactor: 1 };

/**
 * A window port that writes each native step as the command or shell call it stands for;
 * a step named in `failing` rejects with "<step> kaputt".
 */
export function fakeWindow(affinity: CaptureAffinity = { kind: "unverifiable" }) {
  const calls: string[] = [];
  const failing = new Set<string>();
  const step = async (name: string) => {
    calls.push(name);
    if (failing.has(name)) throw `${name} kaputt`;
  };
  const bounds = (b: { x: number; y: number; width: number; height: number }) => `set_bounds ${b.x},${b.y} ${b.width}x${b.height}`;
  const port: OverlayWindowPort = {
    applyBounds: async (b) => step(bounds(b)),
    placeOnCursorMonitor: async (corner) => {
      await step("cursor_area");
      const b = cornerBounds(cursorArea, corner);
      await step(bounds(b));
      return b;
    },
    placeOnWindowMonitor: async (corner) => {
      await step("window_area");
      const b = cornerBounds(windowArea, corner);
      await step(bounds(b));
      return b;
    },
    showOverlay: () => step("show"),
    hideOverlay: () => step("hide"),
    forceTopmost: () => step("force_topmost"),
    setInteractive: async (on) => {
      await step(on ? "ignore off" : "ignore on");
      await step(on ? "focusable on" : "focusable off");
      await step(on ? "take_foreground" : "restore_foreground");
    },
    readCaptureAffinity: async () => {
      calls.push("capture_affinity");
      return affinity;
    },
    onOverlayEvent: async () => () => {},
  };
  return { port, calls, failing };
}
