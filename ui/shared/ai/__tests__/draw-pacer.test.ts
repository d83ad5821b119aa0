// The pacing of a streamed answer's draws: at most one every 400 ms, unless much new text waits.
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { DrawPacer } from "../draw-pacer";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"] });
});
afterEach(() => {
  vi.useRealTimers();
});

test.each([
  ["a little new text waits for the shortest gap", false, 1],
  ["much new text is drawn once the last draw's rest is over", true, 2],
])("%s", (_name, soon, drawsAfter100ms) => {
  let draws = 0;
  const pacer = new DrawPacer(() => draws++);
  pacer.later();
  vi.advanceTimersByTime(20);
  expect(draws).toBe(1);
  // A pending ask for the ordinary pace, then (maybe) one for soon.
  pacer.later();
  vi.advanceTimersByTime(10);
  pacer.later(soon);
  vi.advanceTimersByTime(90);
  expect(draws).toBe(drawsAfter100ms);
  vi.advanceTimersByTime(400);
  expect(draws).toBe(2);
});
