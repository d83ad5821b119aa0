// Paces the drawing of a streamed answer: a fast model sends a hundred small pieces a second,
// and drawing each one kept the page busy long after the last. Draws asked for meanwhile merge
// into one at an animation frame, at most one every 400 ms, and a draw that took long leaves the
// page that time thrice over for everything else before the next one. A draw asked for "soon"
// (much new text is waiting) waits only for that rest: waiting out the 400 ms behind a small
// draw left a burst's text undrawn for half a second.
import { timelineMark } from "../timeline";

/** How long a paced draw waits when the page draws no frames (its window hidden). */
const noFrameWaitMs = 250;
/** The shortest time between two paced draws: new text a few times a second, and the page at rest between. */
const minGapMs = 400;
/** The share of time left to other work: the next draw waits this many times the last one's cost. */
const restFactor = 3;

export class DrawPacer {
  readonly #draw: () => void;
  #cancel: (() => void) | null = null;
  /** The earliest time of the next draw, and of the next draw asked for soon. */
  #notBefore = 0;
  #soonest = 0;
  /** True while the draw asked for is a soon one. */
  #soon = false;

  /** `draw` puts the latest state on screen, synchronously. */
  constructor(draw: () => void) {
    this.#draw = draw;
  }

  /**
   * Asks for a draw at a coming frame; asks made before it happens merge into it. `soon`: as soon
   * as the last draw's rest is over, without the shortest gap between draws.
   */
  later(soon = false): void {
    if (this.#cancel !== null) {
      if (!soon || this.#soon) return;
      this.cancel();
    }
    this.#soon = soon;
    const wait = (soon ? this.#soonest : this.#notBefore) - performance.now();
    if (wait > 0) {
      const timer = setTimeout(() => this.#atFrame(), wait);
      this.#cancel = () => clearTimeout(timer);
    } else {
      this.#atFrame();
    }
  }

  /** Drops a draw asked for: the caller has drawn the latest state itself. */
  cancel(): void {
    this.#cancel?.();
    this.#cancel = null;
  }

  #atFrame(): void {
    let done = false;
    const run = () => {
      if (done) return;
      done = true;
      cancelFrame();
      clearTimeout(timer);
      this.#cancel = null;
      const start = performance.now();
      try {
        this.#draw();
      } finally {
        const end = performance.now();
        // For the benchmarks (TL_TIMELINE), on the wall clock in ms.
        timelineMark(`paced draw (${(end - start).toFixed(0)} ms) at ${(performance.timeOrigin + end).toFixed(1)}`);
        this.#soonest = end + restFactor * (end - start);
        this.#notBefore = Math.max(start + minGapMs, this.#soonest);
      }
    };
    const frame = typeof requestAnimationFrame === "function" ? requestAnimationFrame(run) : null;
    const cancelFrame = () => {
      if (frame !== null) cancelAnimationFrame(frame);
    };
    const timer = setTimeout(run, noFrameWaitMs);
    this.#cancel = () => {
      done = true;
      cancelFrame();
      clearTimeout(timer);
    };
  }
}
