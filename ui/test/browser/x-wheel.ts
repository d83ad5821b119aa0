// Wheel notches as a mouse turns them: XTest button presses (xdotool) on the browser's own X
// window. The engine animates such a notch over several frames, starting a frame or more after
// the turn; the driver's wheel action scrolls at once, without that animation.
import { execFileSync } from "node:child_process";
import type { Session } from "./webdriver";

function xdotool(...args: string[]): string {
  return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
}

/** Where the viewport lies in the browser's window, found once by a pointer move that the page sees. */
interface Placement {
  window: string;
  x: number;
  y: number;
}

let placement: Placement | null = null;

async function place(session: Session): Promise<Placement> {
  if (placement !== null) return placement;
  const window = xdotool("search", "--onlyvisible", "--class", "MiniBrowser").split("\n")[0]!;
  await session.execute(
    "window.__xSeen = []; addEventListener('pointermove', function (e) { window.__xSeen.push([e.clientX, e.clientY]); }, true);",
  );
  // Two moves 20 px apart: the pointer may stand at the second point already, and a move there is no move.
  xdotool("mousemove", "--window", window, "180", "280");
  xdotool("mousemove", "--window", window, "200", "300");
  const seen = await session.waitFor<[number, number]>(
    "var s = window.__xSeen, n = s.length;" +
      "return n >= 2 && s[n - 1][0] - s[n - 2][0] === 20 && s[n - 1][1] - s[n - 2][1] === 20 ? s[n - 1] : null;",
    [],
    "the pointer moved by XTest",
  );
  placement = { window, x: 200 - seen[0], y: 300 - seen[1] };
  return placement;
}

/**
 * Turns the wheel by `notches` at the viewport point (`x`, `y`): up while negative, down while
 * positive. Resolves once the presses are out, before the engine scrolls.
 */
export async function wheelNotches(session: Session, x: number, y: number, notches: number): Promise<void> {
  const at = await place(session);
  xdotool("mousemove", "--window", at.window, String(Math.round(x + at.x)), String(Math.round(y + at.y)));
  xdotool("click", "--repeat", String(Math.abs(notches)), "--delay", "30", notches < 0 ? "4" : "5");
}
