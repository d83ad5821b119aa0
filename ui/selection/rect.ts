import type { Point, Rect, Size } from "./types";

/** Smallest selection, in picture pixels, along either axis. */
export const MIN_SELECTION_PIXELS = 8;

function clamp(value: number, max: number): number {
  return Math.min(Math.max(value, 0), max);
}

/**
 * Maps a drag between two points on the displayed picture to a rectangle of picture pixels.
 * The picture is stretched over the window, so each axis has its own factor. Near edges round
 * down and far edges round up, so the rectangle never shrinks below what was dragged, and it
 * always lies inside the picture. Answers null for an empty display or a selection smaller
 * than 8 picture pixels in either direction.
 */
export function toImageRect(start: Point, end: Point, displayed: Size, natural: Size): Rect | null {
  if (!(displayed.width > 0) || !(displayed.height > 0)) return null;
  const sx = natural.width / displayed.width;
  const sy = natural.height / displayed.height;
  const left = Math.floor(clamp(Math.min(start.x, end.x) * sx, natural.width));
  const top = Math.floor(clamp(Math.min(start.y, end.y) * sy, natural.height));
  const right = Math.ceil(clamp(Math.max(start.x, end.x) * sx, natural.width));
  const bottom = Math.ceil(clamp(Math.max(start.y, end.y) * sy, natural.height));
  const rect = { x: left, y: top, width: right - left, height: bottom - top };
  if (rect.width < MIN_SELECTION_PIXELS || rect.height < MIN_SELECTION_PIXELS) return null;
  return rect;
}
