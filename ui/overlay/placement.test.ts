import { describe, expect, it } from "vitest";
import { cornerBounds, isCorner, type Corner, type MonitorArea } from "./placement";

const laptop: MonitorArea = { workArea: { x: 0, y: 25, width: 1440, height: 875 }, scaleFactor: 1 };

describe("cornerBounds", () => {
  it.each<[string, MonitorArea, Corner, { x: number; y: number; width: number; height: number }]>([
    ["top right", laptop, "topRight", { x: 1000, y: 37, width: 428, height: 525 }],
    ["bottom left", laptop, "bottomLeft", { x: 12, y: 363, width: 428, height: 525 }],
    ["top left", laptop, "topLeft", { x: 12, y: 37, width: 428, height: 525 }],
    ["bottom right", laptop, "bottomRight", { x: 1000, y: 363, width: 428, height: 525 }],
    [
      "a second monitor left of and above the first",
      { workArea: { x: -1920, y: -300, width: 1920, height: 1050 }, scaleFactor: 1 },
      "bottomRight",
      { x: -440, y: 108, width: 428, height: 630 },
    ],
    ["a narrow work area", { workArea: { x: 100, y: 0, width: 400, height: 600 }, scaleFactor: 1 }, "topRight", { x: 112, y: 12, width: 376, height: 360 }],
    ["exactly 452 points wide", { workArea: { x: 0, y: 0, width: 452, height: 100 }, scaleFactor: 1 }, "topLeft", { x: 12, y: 12, width: 428, height: 60 }],
    ["scale 2", { workArea: { x: 0, y: 0, width: 2880, height: 1800 }, scaleFactor: 2 }, "topRight", { x: 2000, y: 24, width: 856, height: 1080 }],
    // 12 × 1.25 = 15, 428 × 1.25 = 535, 777 × 0.6 = 466.2
    ["scale 1.25", { workArea: { x: 0, y: 0, width: 1536, height: 777 }, scaleFactor: 1.25 }, "bottomLeft", { x: 15, y: 296, width: 535, height: 466 }],
    // 0.6 × 875.5 = 525.3; 0.6 × 10.5 = 6.3; halves round upwards: 12 × 1.125 = 13.5 → 14
    ["halves upwards", { workArea: { x: 0, y: 0, width: 1000, height: 875 }, scaleFactor: 1.125 }, "topLeft", { x: 14, y: 14, width: 482, height: 525 }],
  ])("%s", (_name, area, corner, expected) => {
    expect(cornerBounds(area, corner)).toEqual(expected);
  });

  it("knows exactly the four corners", () => {
    expect(["topLeft", "topRight", "bottomLeft", "bottomRight"].every(isCorner)).toBe(true);
    expect([null, "top", "TopLeft", 1, { corner: "topLeft" }].some(isCorner)).toBe(false);
  });
});
