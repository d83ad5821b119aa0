// Splits a growing answer text into pieces that render alone exactly as they render within
// the whole text, so that a streamed answer parses only its last, growing piece again.
//
// A piece is one or more top-level blocks as the Markdown parser itself separates them. A
// block the parser has closed never changes when text is appended, except through reference
// and footnote definitions, which act across the whole text: a text with one ("]:") is kept
// whole. A piece ends only where a blank line parts two blocks, and only once the next block
// starts on a complete line: the line being written may still join the block before it
// ("1. a", blank line, "2" + ". b").
import type { Root, RootContent } from "mdast";
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import { unified } from "unified";

const parser = unified().use(remarkParse).use(remarkGfm);

interface Block {
  /** Where the block's first line starts. */
  start: number;
  node: RootContent;
}

/** The top-level blocks of `text`, each with the offset of the start of its first line. */
function blocksOf(text: string): Block[] {
  const blocks: Block[] = [];
  for (const node of parser.parse(text).children) {
    const offset = node.position?.start.offset;
    if (offset === undefined) continue;
    blocks.push({ start: offset === 0 ? 0 : text.lastIndexOf("\n", offset - 1) + 1, node });
  }
  return blocks;
}

/** Where the top-level blocks of `text` start, as offsets of the starts of their lines. */
export function blockLineStarts(text: string): number[] {
  return blocksOf(text).map((block) => block.start);
}

/** The tree of the blocks that start in [from, to): what the piece parsed alone gives. */
function treeOf(blocks: readonly Block[], from: number, to: number): Root {
  return { type: "root", children: blocks.filter((block) => block.start >= from && block.start < to).map((block) => block.node) };
}

/**
 * True when the line before the one starting at `at` is blank. A block that follows the one
 * before it directly may read differently alone: the parser lets fewer kinds of block
 * interrupt what came before ("2. y" right after indented code stays text).
 */
function followsBlankLine(text: string, at: number): boolean {
  if (at < 1 || text[at - 1] !== "\n") return false;
  for (let i = at - 2; i >= 0 && text[i] !== "\n"; i--) {
    if (text[i] !== " " && text[i] !== "\t" && text[i] !== "\r") return false;
  }
  return true;
}

/** True when a definition anywhere may change how the rest of the text reads. */
export function mayHoldDefinitions(text: string): boolean {
  return text.includes("]:");
}

/**
 * The pieces of one answer's text as it grows. `piecesOf` answers the closed pieces found so
 * far (the same strings each time) and the growing rest; joined, they are the text, or, when
 * the text has grown by more than `limit` characters since the last call, a part of it that
 * ends at a line break: the text as it stood when only that part had arrived, which renders
 * exactly as it did then. Further calls go on from there. A text that does not extend the
 * last one starts afresh.
 */
export class MarkdownSplitter {
  #text = "";
  #definitions = false;
  #closed: string[] = [];
  #closedLength = 0;
  #pieces: readonly string[] = [""];
  #length = 0;
  // The trees of the pieces found by the last call, until they are taken: the pieces were
  // parsed to find them, and are not parsed again to be drawn.
  #trees = new Map<string, Root>();

  /** The parsed tree of a piece the last call answered, once; afterwards undefined. */
  takeTree(piece: string): Root | undefined {
    const tree = this.#trees.get(piece);
    this.#trees.delete(piece);
    return tree;
  }

  /** How many characters of the last text the last pieces hold. */
  get length(): number {
    return this.#length;
  }

  piecesOf(text: string, limit = Infinity): readonly string[] {
    if (text === this.#text && this.#length === text.length) return this.#pieces;
    if (text.startsWith(this.#text)) {
      // Only the new part (and the character before it) can bring the first "]:".
      this.#definitions ||= mayHoldDefinitions(text.slice(Math.max(0, this.#text.length - 1)));
    } else {
      this.#definitions = mayHoldDefinitions(text);
      this.#closed = [];
      this.#closedLength = 0;
      this.#length = 0;
    }
    this.#text = text;
    this.#trees.clear();
    if (this.#definitions) {
      this.#closed = [];
      this.#closedLength = 0;
      this.#pieces = [text];
      this.#length = text.length;
      return this.#pieces;
    }
    let rest = text.slice(this.#closedLength);
    const drawn = this.#length - this.#closedLength;
    const wanted = drawn + limit;
    if (rest.length > wanted) {
      let cut = rest.lastIndexOf("\n", wanted - 1) + 1;
      if (cut <= drawn) {
        const end = rest.indexOf("\n", wanted);
        cut = end === -1 ? rest.length : end + 1;
      }
      rest = rest.slice(0, cut);
    }
    const blocks = blocksOf(rest);
    // The block that starts last on a complete line grows on; the ones before it are closed.
    const lastLine = rest.lastIndexOf("\n") + 1;
    let growing = 0;
    while (growing + 1 < blocks.length && blocks[growing + 1]!.start < lastLine) growing++;
    let from = 0;
    for (let i = 1; i <= growing; i++) {
      const to = blocks[i]!.start;
      if (to <= from || !followsBlankLine(rest, to)) continue;
      const piece = rest.slice(from, to);
      this.#closed.push(piece);
      this.#trees.set(piece, treeOf(blocks, from, to));
      from = to;
    }
    this.#closedLength += from;
    const tail = rest.slice(from);
    this.#trees.set(tail, treeOf(blocks, from, rest.length));
    this.#pieces = [...this.#closed, tail];
    this.#length = this.#closedLength + rest.length - from;
    return this.#pieces;
  }
}
