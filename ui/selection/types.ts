/** A rectangle in pixels of the captured picture: whole, non-negative numbers. */
export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** How a selection ended, as `selection_finish` takes it. */
export type SelectionResult =
  | { kind: "selected"; rect: Rect }
  | { kind: "cancelled" }
  | { kind: "failed"; message: string };

/** A position in CSS pixels relative to the top-left corner of the full-window area. */
export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}
