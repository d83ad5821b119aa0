// How much of an answer is drawn as Markdown. A megabyte of short blocks (list items,
// paragraphs, table cells …) made hundreds of thousands of elements and kept the pages busy for
// half a minute; the answer's text from the line where its Markdown reaches `maxMarkdownElements`
// elements on is drawn as the plain text it is (see plain-rest), nothing of it lost.
import type { Token } from "markdown-it";

/** An answer draws at most about this many elements from its Markdown (blocks, list items, table cells, emphasis …). */
export const maxMarkdownElements = 10_000;

/** Leaf tokens that draw an element of their own. */
const elementLeaves = new Set([
  "code_inline",
  "hr",
  "hardbreak",
  "image",
  "html_block",
  "wbr",
  "footnote_ref",
  "footnote_anchor",
]);

/** Leaf tokens that draw two elements. */
const codeBlocks = new Set(["code_block", "fence"]);

/**
 * True for a link or picture that a definition may have made: it is counted by the bracket it
 * begins with (see `ownElements`), so that a definition arriving later changes no count.
 */
function mayBeReference(token: Token): boolean {
  return (token.type === "link_open" && token.info !== "auto") || token.type === "image";
}

/** How often `character` occurs in `text`. */
function occurrences(text: string, character: string): number {
  let count = 0;
  for (let at = text.indexOf(character); at !== -1; at = text.indexOf(character, at + 1)) count++;
  return count;
}

/**
 * The elements a token draws itself (not counting its inline children). An inline run counts
 * an element for each "[" in it, drawn as a link or not: whether it is one may depend on a
 * definition further on.
 */
function ownElements(token: Token): number {
  if (token.type === "inline") return occurrences(token.content, "[");
  if (codeBlocks.has(token.type)) return 2;
  if (mayBeReference(token)) return 0;
  return token.nesting === 1 || elementLeaves.has(token.type) ? 1 : 0;
}

/** The elements `tokens` draw, inline ones included (links and pictures as their brackets). */
export function elementsIn(tokens: readonly Token[]): number {
  let count = 0;
  for (const token of tokens) {
    count += ownElements(token);
    for (const child of token.children ?? []) count += ownElements(child);
  }
  return count;
}

/**
 * The first line, among the first `lines` lines of the text read as `tokens`, at which the
 * elements drawn from that line and the lines before it pass `allowance`; null when they do
 * not. A token counts on the line its block starts on; one the reader places without a line
 * (the parts of the footnote list) on the line of the next one that has one.
 */
export function lineOverBound(tokens: readonly Token[], lines: number, allowance: number): number | null {
  const perLine = new Array<number>(lines).fill(0);
  let pending = 0;
  let last = -1;
  for (const token of tokens) {
    const own = ownElements(token) + (token.children === null ? 0 : elementsIn(token.children));
    if (token.map === null) {
      pending += own;
      continue;
    }
    last = token.map[0];
    if (last < lines) perLine[last] = (perLine[last] ?? 0) + own + pending;
    pending = 0;
  }
  if (last >= 0 && last < lines) perLine[last] = (perLine[last] ?? 0) + pending;
  let sum = 0;
  for (let line = 0; line < lines; line++) {
    sum += perLine[line] ?? 0;
    if (sum > allowance) return line;
  }
  return null;
}
