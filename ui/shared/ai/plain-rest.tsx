// The part of an answer past its Markdown bound (see markdown-bound), drawn as the text it is:
// in blocks of whole lines of up to `plainBlockChars` characters, each laid out only near the
// view. A block once full is kept; only the last one grows. A line longer than a block goes on
// in the next one, cut after a blank where there is one and never inside a character.
import type { ReactNode } from "react";
import { clusterCutBefore, codePointCut } from "./grapheme-cut";
import { breakable } from "./markdown-elements";
import { roomClasses, roomMargins, skippableClasses, skippableMark } from "./skippable-box";

/** Characters of the plain rest drawn as one block. */
export const plainBlockChars = 4096;
/** How far back from a block's end a long line is cut after a blank. */
const blankSearch = 256;
/** Characters past a cut that must have arrived before it is made: they decide whether a character goes on there. */
const graphemeWindow = 64;

/**
 * The last place at or before `at` between two characters as shown (grapheme clusters), found
 * from `from`, where one starts; a single character longer than the block is cut between its
 * code points.
 */
function graphemeCut(text: string, from: number, at: number): number {
  const cut = clusterCutBefore(text, from, at);
  return cut > from ? cut : codePointCut(text, at);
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
  return graphemeCut(text, from, blank >= limit - blankSearch ? blank + 1 : limit);
}

/** Lines at about this many characters each, for the height of a block not yet laid out. */
const charsPerLine = 80;

/**
 * A block of the plain rest, with room around its text for the glow (see skippable-box): the
 * text lies in a block of its own inside it. It takes `height` before it is first laid out: an
 * estimate, as the panel's width decides how many lines a line of text takes.
 */
function PlainBlock({ height, children }: { height: string; children: ReactNode }) {
  return (
    <div
      {...{ [skippableMark]: "" }}
      className={`whitespace-pre-wrap ${skippableClasses} ${roomClasses} ${roomMargins}`}
      style={{ containIntrinsicBlockSize: height }}
    >
      <div>{children}</div>
    </div>
  );
}

/** One block of the plain rest (they go together into one `PlainRest`). */
export function plainBlock(text: string, key: string): ReactNode {
  let lines = 0;
  for (const line of text.split("\n")) lines += Math.max(1, Math.ceil(line.length / charsPerLine));
  // leading-relaxed: 1.625 em a line
  const height = `auto ${(lines * 1.625).toFixed(2)}em`;
  return (
    <PlainBlock key={key} height={height}>
      {breakable(text, key)}
    </PlainBlock>
  );
}

/** The plain rest: its blocks one below the other, as one block of the answer. */
export function PlainRest({ blocks }: { blocks: readonly ReactNode[] }) {
  return <div data-slot="answer-plain">{blocks}</div>;
}
