// The boxes an answer is drawn in that the engine lays out only near the view
// (`content-visibility: auto`), and the room such a box keeps around its content.
//
// A skippable box is contained even in view: the engine clips what its content draws to the
// box, and the glow of the answer's text (`text-halo`, 8 px past each glyph) reaches past a
// line's first and last glyph and past the top and bottom of its lines. So a box that holds
// text reaches 3 units past its content on every side (padding, taken back by negative margins:
// nothing moves). The answer sits in an area with 3 units of padding that clips its drawing,
// as it did before the boxes: the glow reaches as far as it did then. Where the room of a row's
// first or last box would reach past the answer itself, that box is not contained instead (see
// `openRowEnds`): the engine took twice as long for each drawing of a growing answer whose
// boxes reached past it. The room only draws: pointer events pass through it to what lies
// below, as they did. A box's height before it is first laid out (`contain-intrinsic-block-size`)
// is that of its content, as its remembered height is: the room comes on top of either.
//
// A box the selection holds is laid out wherever it is (see selected-parts).

/** Marks a skippable box, for the selection (see selected-parts) and the overlay's scrolling. */
export const skippableMark = "data-skippable";
/** Set on a skippable box while the selection holds it (`skippableClasses` name it too). */
export const selectedMark = "data-selected";
/** Set on a skippable box that is to be laid out before the engine finds it in view (`skippableClasses` name it too). */
export const shownMark = "data-shown";

/** The classes of a skippable box: skipped out of view unless the selection holds it or it is marked as shown. */
export const skippableClasses =
  "[content-visibility:auto] data-selected:[content-visibility:visible] data-shown:[content-visibility:visible]";

/**
 * The room around the content of a box that holds text, on every side; the box's own blocks
 * take pointer events (so it must hold its content in elements). Vertical margins that take the
 * room back are the box's own (see `roomMargins`): adjoining ones of two boxes must not both be
 * negative, else they collapse to one.
 */
export const roomClasses = "-mx-3 p-3 pointer-events-none *:pointer-events-auto";

/**
 * Vertical margins that take the room back for boxes that follow each other without a gap: the
 * first takes back its top, each takes back its bottom and the top of the next, the last only
 * its bottom.
 */
export const roomMargins = "first:-mt-3 -mb-6 last:-mb-3";

/**
 * For a row of boxes whose room must not reach past what holds them: its first and last box are
 * never contained (so their glow needs no room) and keep no room above the first and below the
 * last; `roomMargins` do not apply then.
 */
export const openRowEnds = "first:pt-0 last:pb-0 first:[content-visibility:visible] last:[content-visibility:visible]";
