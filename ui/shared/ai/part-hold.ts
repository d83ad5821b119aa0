// A long answer is drawn in parts, a task each. While the user's scroll step is under way (from
// the wheel turn or the key, which the engine animates a frame or more later, until the view has
// come to rest), the next part waits: drawn before the step begins, it would move what the view
// shows before the step does, where the view cannot make up for it without ending the step's
// animation; drawn while the view moves, it takes the page's time from that animation, which on
// a busy machine then stands still halfway (see the overlay's scroll anchor). The parts waiting
// are drawn, in order, in a task right after the hold ends.
//
// One hold per page at a time is what the view takes; holds may nest. Main thread only.

let holds = 0;
const waiting: (() => void)[] = [];

/** Draws the parts waiting, unless a new hold has begun meanwhile. */
function drawWaiting(): void {
  if (holds > 0) return;
  for (const draw of waiting.splice(0)) draw();
}

/** Holds the parts not drawn yet; gives the function that ends the hold (once, whenever called again). */
export function holdParts(): () => void {
  holds++;
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    if (--holds > 0 || waiting.length === 0) return;
    setTimeout(drawWaiting, 0);
  };
}

/** Runs `draw` now, or once no hold is left; gives the function that drops it if it waits still. */
export function whenPartsMayDraw(draw: () => void): () => void {
  if (holds === 0) {
    draw();
    return () => undefined;
  }
  let dropped = false;
  const once = () => {
    if (!dropped) draw();
  };
  waiting.push(once);
  return () => {
    dropped = true;
    const at = waiting.indexOf(once);
    if (at !== -1) waiting.splice(at, 1);
  };
}
