import { describe, expect, it } from "vitest";
import { toImageRect } from "./rect";

const screen = { width: 800, height: 600 };
const scale2 = { width: 1600, height: 1200 };

describe("toImageRect", () => {
  it.each([
    ["scale 2 widens fractions outward", { x: 10.3, y: 20.7 }, { x: 110.3, y: 70.7 }, screen, scale2, { x: 20, y: 41, width: 201, height: 101 }],
    ["a reversed drag gives the same rect", { x: 110.3, y: 70.7 }, { x: 10.3, y: 20.7 }, screen, scale2, { x: 20, y: 41, width: 201, height: 101 }],
    ["scale 1 is exact", { x: 5, y: 6 }, { x: 105, y: 56 }, screen, screen, { x: 5, y: 6, width: 100, height: 50 }],
    ["a release outside clamps to the far edges", { x: 700, y: 500 }, { x: 950, y: 900 }, screen, scale2, { x: 1400, y: 1000, width: 200, height: 200 }],
    ["a release before the origin clamps to 0", { x: 40, y: 30 }, { x: -20, y: -15 }, screen, screen, { x: 0, y: 0, width: 40, height: 30 }],
    ["separate factors per axis", { x: 0, y: 0 }, { x: 100, y: 100 }, screen, { width: 1600, height: 900 }, { x: 0, y: 0, width: 200, height: 150 }],
    ["exactly 8 picture pixels is enough", { x: 0, y: 0 }, { x: 4, y: 4 }, screen, scale2, { x: 0, y: 0, width: 8, height: 8 }],
  ])("%s", (_name, start, end, displayed, natural, expected) => {
    const rect = toImageRect(start, end, displayed, natural);
    expect(rect).toEqual(expected);
    expect(rect!.x + rect!.width).toBeLessThanOrEqual(natural.width);
    expect(rect!.y + rect!.height).toBeLessThanOrEqual(natural.height);
  });

  it.each([
    ["a click without movement", { x: 50, y: 50 }, { x: 50, y: 50 }, screen, screen],
    ["7 pixels wide", { x: 0, y: 0 }, { x: 7, y: 100 }, screen, screen],
    ["7 pixels high", { x: 0, y: 0 }, { x: 100, y: 7 }, screen, screen],
    ["under 8 picture pixels at scale 2", { x: 0, y: 0 }, { x: 3.4, y: 50 }, screen, scale2],
    ["a drag wholly outside the picture", { x: 900, y: 10 }, { x: 1000, y: 100 }, screen, screen],
    ["no displayed width", { x: 0, y: 0 }, { x: 100, y: 100 }, { width: 0, height: 600 }, screen],
    ["no displayed height", { x: 0, y: 0 }, { x: 100, y: 100 }, { width: 800, height: 0 }, screen],
  ])("sends nothing for %s", (_name, start, end, displayed, natural) => {
    expect(toImageRect(start, end, displayed, natural)).toBeNull();
  });
});
