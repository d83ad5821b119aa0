// How a region selection ends, as the selection page sends it and the overlay receives it.

/** A rectangle in pixels of the captured picture: whole, non-negative numbers. */
export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** How a selection ended, as `selection_finish` takes it and "selection://end" carries it. */
export type SelectionResult =
  | { kind: "selected"; rect: Rect }
  | { kind: "cancelled" }
  | { kind: "failed"; message: string };
