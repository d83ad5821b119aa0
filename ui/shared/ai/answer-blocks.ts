// The elements of a growing answer text, read block by block: a streamed answer grows by a few
// characters many times a second, and only its last, growing part is read again.
//
// A top-level block that a blank line parts from the next one never changes when text is
// appended, and neither does a link reference definition followed by the next one. A block
// counts as closed only once the next one starts on a complete line: the line being written
// may still join the block before it ("1. a", blank line, "2" + ". b"). Definitions act across
// the whole text: the growing part is read with those of the closed blocks, and a closed block
// that may use one is read again when the definitions change. Footnotes are numbered across
// the whole text: a text with one ("[^") is read whole each time.
import type { ReactNode } from "react";
import type { Token } from "markdown-it";
import { markdownElements } from "./markdown-elements";
import { readMarkdown, type References } from "./markdown-parser";

/** True when a footnote anywhere may change how the rest of the text reads. */
function mayHoldFootnotes(text: string): boolean {
  return text.includes("[^");
}

/**
 * True when the line before the one starting at `at` is blank. A block that follows the one
 * before it directly may read differently alone: fewer kinds of block may interrupt what came
 * before ("2. y" right after a paragraph stays text).
 */
function followsBlankLine(text: string, at: number): boolean {
  if (at < 1 || text[at - 1] !== "\n") return false;
  for (let i = at - 2; i >= 0 && text[i] !== "\n"; i--) {
    if (text[i] !== " " && text[i] !== "\t") return false;
  }
  return true;
}

/** Where each line of `text` starts. */
function lineStarts(text: string): number[] {
  const starts = [0];
  for (let at = text.indexOf("\n"); at !== -1; at = text.indexOf("\n", at + 1)) starts.push(at + 1);
  return starts;
}

interface Block {
  /** The index of the block's first token, and where its first line starts. */
  index: number;
  start: number;
  token: Token;
}

/** The top-level blocks of the tokens of `text`. */
function topLevelBlocks(tokens: readonly Token[], text: string): Block[] {
  const blocks: Block[] = [];
  let starts: number[] | null = null;
  tokens.forEach((token, index) => {
    if (token.level !== 0 || token.nesting === -1 || token.map === null) return;
    starts ??= lineStarts(text);
    blocks.push({ index, start: starts[token.map[0]] ?? text.length, token });
  });
  return blocks;
}

const definition = "reference_definition";

/**
 * True when `block`'s start closes the block before it: a blank line parts them, or both are
 * definitions and the one before has no title, which could go on over further lines.
 */
function closesTheOneBefore(text: string, before: Block, block: Block): boolean {
  if (followsBlankLine(text, block.start)) return true;
  return before.token.type === definition && block.token.type === definition && !/["'(]/.test(text.slice(before.start, block.start));
}

/** True when the tokens hold inline text that a definition may turn into a link. */
function mayUseDefinitions(tokens: readonly Token[]): boolean {
  return tokens.some((token) => token.type === "inline" && token.content.includes("]"));
}

interface Piece {
  text: string;
  keyPrefix: string;
  elements: ReactNode[];
  usesDefinitions: boolean;
  /** The definitions it was read with (see `#definitionsMark`). */
  mark: string;
}

export class AnswerBlocks {
  #text = "";
  #whole = false;
  /** The closed pieces, how many characters of the text they stand for, and their definitions. */
  #closed: Piece[] = [];
  #closedLength = 0;
  #definitions: References = Object.create(null) as References;
  #definitionCount = 0;
  #elements: readonly ReactNode[] = [];
  #length = 0;
  #closedNothing = false;

  /** How many characters of the last text the last elements show. */
  get length(): number {
    return this.#length;
  }

  /** True when the last elements show all of the last text. */
  get complete(): boolean {
    return this.#length === this.#text.length;
  }

  /**
   * The elements of `text`, or, when it has grown by more than `limit` characters since the
   * last call, of a part of it that ends at a line break: the text as it stood when only that
   * part had arrived. Further calls go on from there. A text that does not extend the last one
   * starts afresh.
   */
  elementsOf(rawText: string, limit = Infinity): readonly ReactNode[] {
    // Line ends as the reader sees them, so that offsets into the text match its lines.
    const text = rawText.includes("\r") ? rawText.replace(/\r\n?/g, "\n") : rawText;
    if (text === this.#text && this.#length === text.length) return this.#elements;
    if (text.startsWith(this.#text)) {
      this.#whole ||= mayHoldFootnotes(text.slice(Math.max(0, this.#text.length - 1)));
    } else {
      this.#whole = mayHoldFootnotes(text);
      this.#closed = [];
      this.#closedLength = 0;
      this.#definitions = Object.create(null) as References;
      this.#definitionCount = 0;
      this.#length = 0;
      this.#closedNothing = false;
    }
    this.#text = text;
    if (this.#whole) {
      this.#closed = [];
      this.#closedLength = 0;
      this.#elements = markdownElements(readMarkdown(text));
      this.#length = text.length;
      return this.#elements;
    }
    let rest = text.slice(this.#closedLength);
    const drawn = this.#length - this.#closedLength;
    // A part that closed no block is read again with the next one: one long block is read in
    // one go rather than again and again as it grows.
    if (rest.length > drawn + limit && !this.#closedNothing) {
      let cut = rest.lastIndexOf("\n", drawn + limit - 1) + 1;
      if (cut <= drawn) {
        const end = rest.indexOf("\n", drawn + limit);
        cut = end === -1 ? rest.length : end + 1;
      }
      rest = rest.slice(0, cut);
    }
    // The growing part's own definitions land on `references`; the closed ones' are its prototype.
    const references = Object.create(this.#definitions) as References;
    const tokens = readMarkdown(rest, references);
    const blocks = topLevelBlocks(tokens, rest);
    // The block that starts last on a complete line grows on; the ones before it are closed.
    const lastLine = rest.lastIndexOf("\n") + 1;
    let growing = 0;
    while (growing + 1 < blocks.length && blocks[growing + 1]!.start < lastLine) growing++;
    let from = 0;
    let fromToken = 0;
    const closedBefore = this.#closed.length;
    for (let i = 1; i <= growing; i++) {
      const block = blocks[i]!;
      if (block.start <= from || !closesTheOneBefore(rest, blocks[i - 1]!, block)) continue;
      this.#close(rest.slice(from, block.start), tokens.slice(fromToken, block.index), references);
      from = block.start;
      fromToken = block.index;
    }
    this.#closedLength += from;
    this.#closedNothing = from === 0 && this.#closedLength + rest.length < text.length;
    // Closed pieces that may use a definition are read again once the definitions change.
    const tailDefinitions = Object.keys(references).filter((label) => !(label in this.#definitions));
    const mark = this.#definitionsMark(references, tailDefinitions);
    // The pieces closed now were read with all of these definitions.
    for (const piece of this.#closed.slice(closedBefore)) piece.mark = mark;
    for (const piece of this.#closed) {
      if (!piece.usesDefinitions || piece.mark === mark) continue;
      piece.elements = markdownElements(readMarkdown(piece.text, Object.create(references) as References), piece.keyPrefix);
      piece.mark = mark;
    }
    const tail = markdownElements(tokens.slice(fromToken), `${this.#closed.length}.`);
    const elements: ReactNode[] = [];
    for (const piece of this.#closed) for (const element of piece.elements) elements.push(element);
    for (const element of tail) elements.push(element);
    this.#elements = elements;
    this.#length = this.#closedLength + rest.length - from;
    return this.#elements;
  }

  /** Keeps a closed piece, read within the growing part as `tokens`, with its definitions. */
  #close(text: string, tokens: readonly Token[], references: References): void {
    for (const token of tokens) {
      const label = token.type === definition ? (token.meta as { label?: string } | null)?.label : undefined;
      if (label === undefined || label in this.#definitions) continue;
      const found = references[label];
      if (found === undefined) continue;
      this.#definitions[label] = found;
      this.#definitionCount++;
    }
    const keyPrefix = `${this.#closed.length}.`;
    this.#closed.push({
      text,
      keyPrefix,
      elements: markdownElements(tokens, keyPrefix),
      usesDefinitions: mayUseDefinitions(tokens),
      mark: "",
    });
  }

  /** Names the definitions in force: the closed pieces' by their number, the growing part's whole. */
  #definitionsMark(references: References, tailLabels: readonly string[]): string {
    return `${this.#definitionCount}:${JSON.stringify(tailLabels.map((label) => [label, references[label]]))}`;
  }
}
