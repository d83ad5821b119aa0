import type { Rect, SelectionResult } from "../shared/selection-result";

export type { Rect, SelectionResult };

/** A position in CSS pixels relative to the top-left corner of the full-window area. */
export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}
