// Where a long text may be cut into pieces without parting a character as the reader sees it:
// between two grapheme clusters, so never inside a surrogate pair, nor between a letter and its
// combining marks or an emoji and its modifiers.

let segmenter: Intl.Segmenter | null = null;

/** True when a cut between these two UTF-16 code units parts two clusters whatever surrounds them. */
function plainlyApart(before: number, after: number): boolean {
  // Nothing below U+0300 joins a cluster with its neighbour, except a line feed after a return.
  return before < 0x300 && after < 0x300 && !(before === 0x0d && after === 0x0a);
}

/**
 * The last place at or before `at` where `text` parts two grapheme clusters, looking back no
 * further than `from` (the previous cut). Gives `from` when the cluster at `at` starts at or
 * before it: one cluster longer than the stretch.
 */
export function clusterCutBefore(text: string, from: number, at: number): number {
  if (at <= from || at >= text.length) return at;
  if (plainlyApart(text.charCodeAt(at - 1), text.charCodeAt(at))) return at;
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
