// An answer's next parts wait while the user's scroll step is under way (see the overlay's scroll anchor).
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { holdParts, whenPartsMayDraw } from "../part-hold";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});
afterEach(() => {
  vi.runOnlyPendingTimers();
  vi.useRealTimers();
});

test("without a hold a part is drawn at once", () => {
  const drawn: string[] = [];
  whenPartsMayDraw(() => drawn.push("a"));
  expect(drawn).toEqual(["a"]);
});

test("held parts wait, and are drawn in order in a task after the last hold ends", () => {
  const drawn: string[] = [];
  const first = holdParts();
  const second = holdParts();
  whenPartsMayDraw(() => drawn.push("a"));
  whenPartsMayDraw(() => drawn.push("b"));
  first();
  first(); // ending a hold again changes nothing
  vi.runOnlyPendingTimers();
  expect(drawn).toEqual([]);
  second();
  expect(drawn).toEqual([]);
  vi.runOnlyPendingTimers();
  expect(drawn).toEqual(["a", "b"]);
});

test("a part dropped while it waits is never drawn", () => {
  const drawn: string[] = [];
  const end = holdParts();
  const drop = whenPartsMayDraw(() => drawn.push("gone"));
  whenPartsMayDraw(() => drawn.push("kept"));
  drop();
  end();
  vi.runOnlyPendingTimers();
  expect(drawn).toEqual(["kept"]);
});

test("a hold begun before the task that draws keeps the parts waiting", () => {
  const drawn: string[] = [];
  holdParts()();
  whenPartsMayDraw(() => drawn.push("a"));
  expect(drawn).toEqual(["a"]);
  const end = holdParts();
  whenPartsMayDraw(() => drawn.push("b"));
  end();
  const again = holdParts();
  vi.runOnlyPendingTimers();
  expect(drawn).toEqual(["a"]);
  again();
  vi.runOnlyPendingTimers();
  expect(drawn).toEqual(["a", "b"]);
});
