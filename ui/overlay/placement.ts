// Where the overlay stands: one of four corners of a monitor's work area.

export const corners = ["topLeft", "topRight", "bottomLeft", "bottomRight"] as const;
export type Corner = (typeof corners)[number];
export const defaultCorner: Corner = "topRight";
/** The window's height as a share of the work area's height. */
export const heightRatio = 0.6;
const margin = 12;
const width = 428;

export function isCorner(value: unknown): value is Corner {
  return typeof value === "string" && (corners as readonly string[]).includes(value);
}

/** The answer of `overlay_cursor_area` and `overlay_window_area`, in logical points. */
export interface MonitorArea {
  workArea: { x: number; y: number; width: number; height: number };
  scaleFactor: number;
}

/** The arguments of `overlay_set_bounds`, in logical points. */
export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Nearest whole number, halves upwards. */
const round = (value: number) => Math.floor(value + 0.5);

/** The overlay's bounds in a corner of the area; nothing is clamped. */
export function cornerBounds(area: MonitorArea, corner: Corner): Bounds {
  const { workArea, scaleFactor } = area;
  const m = round(margin * scaleFactor);
  const w = Math.min(round(width * scaleFactor), workArea.width - 2 * m);
  const h = round(workArea.height * heightRatio);
  const left = corner === "topLeft" || corner === "bottomLeft";
  const top = corner === "topLeft" || corner === "topRight";
  return {
    x: left ? workArea.x + m : workArea.x + workArea.width - w - m,
    y: top ? workArea.y + m : workArea.y + workArea.height - h - m,
    width: w,
    height: h,
  };
}
