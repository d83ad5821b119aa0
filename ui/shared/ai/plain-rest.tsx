// The part of an answer past its Markdown bound (see markdown-bound), drawn as the text it is:
// in blocks of whole lines of up to `plainBlockChars` characters, each laid out only near the
// view. A block once full is kept; only the last one grows. A line longer than a block goes on
// in the next one, cut after a blank where there is one and never inside a character.
import type { ReactNode } from "react";
import { breakable } from "./markdown-elements";

/** Characters of the plain rest drawn as one block. */
export const plainBlockChars = 4096;
/** How far back from a block's end a long line is cut after a blank. */
const blankSearch = 256;
/** Characters past a cut needed to be sure it falls between two characters as shown. */
const graphemeWindow = 64;

let graphemes: Intl.Segmenter | null | undefined;

/** The last place at or before `at` (and after `from`) between two characters as shown (grapheme clusters). */
function graphemeCut(text: string, from: number, at: number): number {
  graphemes ??= typeof Intl.Segmenter === "function" ? new Intl.Segmenter(undefined, { granularity: "grapheme" }) : null;
  const start = Math.max(from, at - graphemeWindow);
  if (graphemes !== null) {
    let cut = start;
    for (const { index } of graphemes.segment(text.slice(start, at + graphemeWindow))) {
      if (start + index > at) break;
      cut = start + index;
    }
    if (cut > from) return cut;
  }
  // Without a segmenter: not inside a surrogate pair.
  const code = text.charCodeAt(at);
  return code >= 0xdc00 && code <= 0xdfff ? at - 1 : at;
}

/**
 * Where the block that starts at `from` ends, or null while it may still grow: it ends after the
 * last line break within `plainBlockChars` characters, or, in a longer line, after the last blank
 * before that, else between two characters. Depends only on the text up to a little past the end.
 */
export function plainBlockEnd(text: string, from: number): number | null {
  const limit = from + plainBlockChars;
  if (text.length < limit + graphemeWindow) return null;
  const lineEnd = text.lastIndexOf("\n", limit - 1);
  if (lineEnd >= from) return lineEnd + 1;
  const blank = text.lastIndexOf(" ", limit - 1);
  if (blank >= limit - blankSearch) return blank + 1;
  return graphemeCut(text, from, limit);
}

/** Lines at about this many characters each, for the height of a block not yet laid out. */
const charsPerLine = 80;

/** One block of the plain rest (they go together into one `PlainRest`). */
export function plainBlock(text: string, key: string): ReactNode {
  let lines = 0;
  for (const line of text.split("\n")) lines += Math.max(1, Math.ceil(line.length / charsPerLine));
  // leading-relaxed: 1.625 em a line
  const height = `auto ${(lines * 1.625).toFixed(2)}em`;
  return (
    <div
      key={key}
      className="whitespace-pre-wrap [content-visibility:auto]"
      style={{ containIntrinsicBlockSize: height }}
    >
      {breakable(text, key)}
    </div>
  );
}

/** The plain rest: its blocks one below the other, as one block of the answer. */
export function PlainRest({ blocks }: { blocks: readonly ReactNode[] }) {
  return <div data-slot="answer-plain">{blocks}</div>;
}
