// Where a long text may be cut into pieces without parting a character as the reader sees it:
// between two grapheme clusters, so never inside a surrogate pair, nor between a letter and its
// combining marks or an emoji and its modifiers. The common cases are decided from the two
// characters at the cut; the engine's segmenter, which costs far more per call, only where
// those leave a doubt.

let segmenter: Intl.Segmenter | null = null;

/** Characters that join the cluster before them: marks, extenders, emoji modifiers, joiners. */
const joinsBefore = /^[\p{M}\p{Grapheme_Extend}\p{Emoji_Modifier}\u200c\u200d\u0e33\u0eb3]/u;
/** Characters that join the cluster after them (prefixed concatenation marks). */
const prepends = /^[\u0600-\u0605\u06dd\u070f\u0890\u0891\u08e2\u0d4e\u{110bd}\u{110cd}\u{111c2}\u{111c3}\u{1193f}\u{11941}\u{11a3a}\u{11a84}-\u{11a89}\u{11d46}\u{11f02}]/u;
const marks = /^[\p{M}\u200d]/u;
const regional = /^\p{Regional_Indicator}/u;

function hangul(code: number): boolean {
  return (code >= 0x1100 && code <= 0x11ff) || (code >= 0xa960 && code <= 0xa97f) || (code >= 0xac00 && code <= 0xd7ff);
}

/** Scripts whose conjuncts join a consonant to the marks before it. */
function indic(code: number): boolean {
  return code >= 0x0900 && code <= 0x0dff;
}

/**
 * True when the text parts two clusters at `at` for certain; false when it may not (then an
 * earlier place is tried).
 */
function surelyApart(text: string, at: number): boolean {
  const after = text.charCodeAt(at);
  const before = text.charCodeAt(at - 1);
  // Nothing below U+0300 joins a cluster with its neighbour, except a line feed after a return.
  if (before < 0x300 && after < 0x300) return !(before === 0x0d && after === 0x0a);
  if (after >= 0xdc00 && after <= 0xdfff) return false;
  const next = String.fromCodePoint(text.codePointAt(at)!);
  const start = before >= 0xdc00 && before <= 0xdfff && at >= 2 ? at - 2 : at - 1;
  const last = String.fromCodePoint(text.codePointAt(start)!);
  if (joinsBefore.test(next) || prepends.test(last) || last === "\u200d") return false;
  if (hangul(before) && hangul(after)) return false;
  if (regional.test(last) && regional.test(next)) return false;
  return !(marks.test(last) && indic(after));
}

/** Places tried before the cut, one character back each, before the segmenter is asked. */
const triedPlaces = 16;

/**
 * The last place at or before `at` where `text` parts two grapheme clusters, looking back no
 * further than `from` (the previous cut). Gives `from` when the cluster at `at` starts at or
 * before it: one cluster longer than the stretch.
 */
export function clusterCutBefore(text: string, from: number, at: number): number {
  if (at <= from || at >= text.length) return at;
  let place = at;
  for (let tried = 0; tried < triedPlaces && place > from; tried++) {
    if (surelyApart(text, place)) return place;
    const code = text.charCodeAt(place - 1);
    place -= code >= 0xdc00 && code <= 0xdfff && place - 2 >= from ? 2 : 1;
  }
  segmenter ??= new Intl.Segmenter(undefined, { granularity: "grapheme" });
  // Whether a cluster goes on past `at` shows in the code point there; two code units cover it.
  const stretch = text.slice(from, Math.min(text.length, at + 2));
  return from + (segmenter.segment(stretch).containing(at - from)?.index ?? at - from);
}

/** `at`, or one code unit earlier when `at` falls inside a surrogate pair. */
export function codePointCut(text: string, at: number): number {
  const code = text.charCodeAt(at);
  const before = text.charCodeAt(at - 1);
  return code >= 0xdc00 && code <= 0xdfff && before >= 0xd800 && before <= 0xdbff ? at - 1 : at;
}
