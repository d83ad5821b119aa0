// How much of an answer is drawn as Markdown. A megabyte of short blocks (list items,
// paragraphs, table cells …) made hundreds of thousands of elements and kept the pages busy for
// half a minute; the answer's text from the line where its Markdown reaches `maxMarkdownElements`
// elements on is drawn as the plain text it is (see plain-rest), nothing of it lost.
//
// While an answer streams, the end of its text may still read otherwise as it grows: a
// paragraph goes on over the next line, where a code span or a tag may close and take in what
// read as many elements, and a line being written may start a block or turn out to start none.
// Where the bound is passed only with what may still change, the line where it is passed is
// not yet known (see `boundStays`).
import type { Token } from "markdown-it";
import type { ListMeta } from "./footnote-list";
import { maxInlineChars, plainRunTokens } from "./markdown-parser";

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

/** What the footnote list's entries and back links note (see footnote-list). */
interface FootnoteMeta {
  id: number;
  /** On an entry: the line where its definition starts, and where it ends; on a back link: the line of its use. */
  line?: number;
  end?: number;
}

/**
 * The line of the first use of each footnote in the list that starts at `start`, by its number:
 * the first line among its back links' (a use in the definition of a footnote never used is
 * not among the tokens, its back link is).
 */
function firstUses(tokens: readonly Token[], start: number): Map<number, number> {
  const first = new Map<number, number>();
  for (let i = start + 1; i < tokens.length && tokens[i]!.type !== "footnote_block_close"; i++) {
    const token = tokens[i]!;
    if (token.type !== "footnote_anchor") continue;
    const meta = token.meta as unknown as FootnoteMeta;
    first.set(meta.id, Math.min(first.get(meta.id) ?? Infinity, meta.line ?? 0));
  }
  return first;
}

/** Where the footnote list's elements count: its tokens' lines, and the uses counted on another line than their text's. */
interface FootnoteLines {
  listed: Map<Token, number>;
  /** For each such use: the line of its text, and the line it counts on. */
  moved: [number, number][];
  /** The entries, each with the line where its definition ends. */
  entries: [Token, number][];
  /** The tokens of the definitions of footnotes never used: they draw nothing, the uses in them their back links. */
  unused: readonly Token[];
}

/**
 * Where the elements of the footnotes count, or null without a footnote list. An entry of the
 * list is drawn once its definition and a use of it are there: it counts on the line of whichever
 * of the two comes later (of its uses, the first); a use (its mark in the text, and its back link
 * in the entry) on the later of its line and the definition's. So a text that goes on adds to the
 * lines it adds: a definition that comes after its use changes no count on the use's line, nor
 * does a use that comes after the definition on the definition's, wherever the use stands.
 */
function footnoteLines(tokens: readonly Token[]): FootnoteLines | null {
  const start = tokens.findIndex((token) => token.type === "footnote_block_open");
  if (start < 0) return null;
  const uses = firstUses(tokens, start);
  const definitions = new Map<number, number>();
  const listed = new Map<Token, number>();
  const entries: [Token, number][] = [];
  const ends: Token[] = [tokens[start]!];
  let first = Infinity;
  let defined = 0;
  let entry = 0;
  for (let i = start + 1; i < tokens.length; i++) {
    const token = tokens[i]!;
    if (token.type === "footnote_block_close") {
      ends.push(token);
      break;
    }
    const meta = token.meta as unknown as FootnoteMeta | null;
    if (token.type === "footnote_open") {
      defined = meta?.line ?? 0;
      definitions.set(meta?.id ?? -1, defined);
      entry = Math.max(defined, uses.get(meta?.id ?? -1) ?? 0);
      first = Math.min(first, entry);
      entries.push([token, meta?.end ?? defined]);
    }
    listed.set(token, token.type === "footnote_anchor" ? Math.max(defined, meta?.line ?? 0) : entry);
  }
  for (const end of ends) listed.set(end, first === Infinity ? 0 : first);
  const moved: [number, number][] = [];
  for (const token of tokens) {
    if (token.type !== "inline" || token.map === null) continue;
    const at = listed.get(token) ?? token.map[0];
    for (const child of token.children ?? []) {
      if (child.type !== "footnote_ref") continue;
      const line = Math.max(at, definitions.get((child.meta as unknown as FootnoteMeta).id) ?? 0);
      if (line !== at) moved.push([at, line]);
    }
  }
  return { listed, moved, entries, unused: (tokens[start]!.meta as ListMeta | null)?.unused ?? [] };
}

/**
 * The elements drawn from each of the first `lines` lines of the text read as `tokens`. A token
 * counts on the line its block starts on, the footnotes' elements where `footnoteLines` places
 * them, another one the reader places without a line on the line of the next one that has one.
 */
function elementsByLine(tokens: readonly Token[], lines: number): number[] {
  const perLine = new Array<number>(lines).fill(0);
  const footnotes = footnoteLines(tokens);
  let pending = 0;
  let last = -1;
  for (const token of tokens) {
    const own = ownElements(token) + (token.children === null ? 0 : elementsIn(token.children));
    const listed = footnotes?.listed.get(token);
    if (listed !== undefined) {
      if (listed < lines) perLine[listed] = (perLine[listed] ?? 0) + own;
      continue;
    }
    if (token.map === null) {
      pending += own;
      continue;
    }
    last = token.map[0];
    if (last < lines) perLine[last] = (perLine[last] ?? 0) + own + pending;
    pending = 0;
  }
  if (last >= 0 && last < lines) perLine[last] = (perLine[last] ?? 0) + pending;
  for (const [from, to] of footnotes?.moved ?? []) {
    if (from < lines) perLine[from] = (perLine[from] ?? 0) - 1;
    if (to < lines) perLine[to] = (perLine[to] ?? 0) + 1;
  }
  return perLine;
}

/**
 * The first line, among the first `lines` lines of the text read as `tokens`, at which the
 * elements drawn from that line and the lines before it pass `allowance`; null when they do
 * not (see `elementsByLine`).
 */
export function lineOverBound(tokens: readonly Token[], lines: number, allowance: number): number | null {
  const perLine = elementsByLine(tokens, lines);
  let sum = 0;
  for (let line = 0; line < lines; line++) {
    sum += perLine[line] ?? 0;
    if (sum > allowance) return line;
  }
  return null;
}

/**
 * The first line of the text read as `tokens`, of which `complete` lines end in a line break,
 * whose elements may change as text is appended: the line being written may start a block or
 * none; a table whose delimiter row it is, or a heading whose underline it is, may turn out none;
 * a paragraph that reaches the end of the text may go on or lose its last line, and one that ends
 * where such a block starts may take it in. Other blocks are complete: what follows them cannot
 * change them, nor their lists, quotes and code blocks. But what an entry of the footnote list
 * draws counts on the entry's line (see `footnoteLines`), before the lines of the blocks in it:
 * the last definition may go on, and what it draws with it. The blocks of a definition never
 * used draw nothing, but what they read decides the uses in them.
 */
function unsettledFrom(tokens: readonly Token[], complete: number): number {
  const footnotes = footnoteLines(tokens);
  const blocks = footnotes === null || footnotes.unused.length === 0 ? tokens : [...tokens, ...footnotes.unused];
  let from = complete;
  const uncertain = new Set([complete]);
  for (const token of blocks) {
    if (token.map === null) continue;
    const [start, end] = token.map;
    if ((token.type === "table_open" && start + 1 >= complete) || (token.type === "heading_open" && end > complete)) {
      from = Math.min(from, start);
      uncertain.add(start);
    }
  }
  for (const token of blocks) {
    if (token.type !== "paragraph_open" || token.map === null) continue;
    const [start, end] = token.map;
    if (end >= complete || uncertain.has(end)) from = Math.min(from, start);
  }
  for (const [entry, end] of footnotes?.entries ?? []) if (end >= complete) from = Math.min(from, footnotes!.listed.get(entry)!);
  return from;
}

/**
 * The elements of the paragraph (or heading) starting on line `from` that may still change, when
 * it is a run longer than `maxInlineChars`, shown as plain text whatever is appended: only what
 * its last two lines draw (the last may be taken from it by a table's header row; a line that
 * may start a block is not in it); null for any other block, which may read otherwise whole.
 * A run that follows a link reference definition, or starts with "[", may yet turn out to be
 * (part of) one.
 */
function changingOfLongRun(tokens: readonly Token[], from: number): number | null {
  const at = tokens.findIndex((token) => (token.type === "paragraph_open" || token.type === "heading_open") && token.map?.[0] === from);
  const run = tokens[at + 1];
  if (at < 0 || run?.type !== "inline" || tokens[at - 1]?.type === "reference_definition" || run.content.startsWith("[")) return null;
  const content = run.content;
  const lastTwo = content.slice(content.lastIndexOf("\n", content.lastIndexOf("\n") - 1) + 1);
  if (content.length - lastTwo.length <= maxInlineChars) return null;
  return elementsIn(plainRunTokens(lastTwo));
}

/**
 * True when `over`, the line at which the elements of `text` read as `tokens` pass `allowance`
 * (its last line counted, with or without a line break), stays that line however the text goes
 * on: the lines up to it draw what they draw now, or at least so many elements that they pass.
 */
export function boundStays(tokens: readonly Token[], text: string, over: number, allowance: number): boolean {
  let complete = 0;
  for (let at = text.indexOf("\n"); at !== -1; at = text.indexOf("\n", at + 1)) complete++;
  const from = unsettledFrom(tokens, complete);
  if (over > from) return false;
  if (over < from) return true;
  const changing = changingOfLongRun(tokens, from);
  if (changing === null) return false;
  const perLine = elementsByLine(tokens, from + 1);
  let sum = 0;
  for (const count of perLine) sum += count;
  return sum - changing > allowance;
}
