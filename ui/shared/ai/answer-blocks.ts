// The elements of a growing answer text, read block by block: a streamed answer grows by a few
// characters many times a second, and only its last, growing part is read again.
//
// A top-level block that a blank line parts from the next one never changes when text is
// appended, and neither does a link reference definition followed by the next one. A block
// counts as closed only once the next one starts on a complete line: the line being written
// may still join the block before it ("1. a", blank line, "2" + ". b"). Definitions act across
// the whole text: the growing part is read with those of the closed blocks, and a closed block
// that looked one up is read again when that definition changes (before the bound is counted).
// Footnotes are numbered across the whole text: a text with one ("[^") is read whole each time.
//
// The text is read as Markdown up to the line where its elements pass `maxMarkdownElements`;
// from that line on it is drawn as plain text and never read again. The last line counts too,
// with or without a line break. But the end of the text may still read otherwise as it grows (a
// paragraph goes on, a code span closes over lines, a line being written starts a block or
// none): while what passes the bound may still change, the text from that line on is drawn as
// plain text only for now, and read again as it grows. A text drawn as it grew is drawn as the
// same text given whole, but for a link reference definition in the plain text: given whole, it
// applies to the text before it, where a link it makes may draw another number of elements than
// the text did ("[^1][a]", a bare address between the brackets), and so the plain text may start
// on another line.
import { createElement, type ReactNode } from "react";
import type { Token } from "markdown-it";
import { boundStays, elementsIn, lineOverBound, maxMarkdownElements } from "./markdown-bound";
import { markdownElements } from "./markdown-elements";
import { readMarkdown, type References } from "./markdown-parser";
import { plainBlock, plainBlockEnd, PlainRest } from "./plain-rest";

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

type Definition = References[string];

/** What a lookup of a definition found, comparable across readings. */
function found(value: Definition | undefined): string | null {
  return value === undefined ? null : `${value.href}\n${value.title}`;
}

/**
 * The labels one reading looked up with what it found, and the closed pieces read in it: when
 * one of these definitions changes, they are read again.
 */
interface Lookups {
  values: Map<string, string | null>;
  pieces: Set<Piece>;
}

/** Definitions that note in `values` each label looked up and what was found. */
function noting(target: References, values: Map<string, string | null>): References {
  return new Proxy(target, {
    get(object, label) {
      const value = Reflect.get(object, label) as Definition | undefined;
      if (typeof label === "string") values.set(label, found(value));
      return value;
    },
  });
}

/** A reading of `text` that notes its lookups; `target` gets the text's own definitions. */
function noted(text: string, target: References): { tokens: Token[]; lookups: Lookups } {
  const values = new Map<string, string | null>();
  const tokens = readMarkdown(text, noting(target, values));
  // The text's own definitions were looked up before they were made: the reading's links saw them.
  for (const label of Object.keys(target)) if (values.has(label)) values.set(label, found(target[label]));
  return { tokens, lookups: { values, pieces: new Set() } };
}

/** How many lines of `text` are complete (end in a line break). */
function completeLines(text: string): number {
  let lines = 0;
  for (let at = text.indexOf("\n"); at !== -1; at = text.indexOf("\n", at + 1)) lines++;
  return lines;
}

/**
 * The part of `text` read as Markdown within `allowance()` elements, and its tokens: the text up
 * to the line where they pass it (read again alone), or the whole text. Its last line counts
 * without a line break only when `lastLine` is set. `read` reads a text; the allowance is asked
 * after each reading. `final`: the text goes on from where the bound was passed as plain text
 * however it goes on (see `boundStays`).
 */
function withinBound<T extends { tokens: Token[] }>(
  text: string,
  allowance: () => number,
  read: (text: string) => T,
  lastLine: boolean,
): { text: string; reading: T; cut: boolean; final: boolean } {
  let part = text;
  let reading = read(part);
  let cut = false;
  let final = false;
  for (;;) {
    const unfinished = lastLine && part !== "" && !part.endsWith("\n") ? 1 : 0;
    const over = lineOverBound(reading.tokens, completeLines(part) + unfinished, allowance());
    if (over === null) return { text: part, reading, cut, final };
    // Where the text as it stands passes the bound decides; the parts before it then read alone.
    if (!cut) final = boundStays(reading.tokens, part, over, allowance());
    part = part.slice(0, lineStarts(part)[over]);
    reading = read(part);
    cut = true;
  }
}

/** The text drawn as plain text as the plain rest draws it, for one drawing. */
function plainNow(text: string): ReactNode {
  const blocks: ReactNode[] = [];
  let from = 0;
  for (let end = plainBlockEnd(text, from); end !== null; end = plainBlockEnd(text, from)) {
    blocks.push(plainBlock(text.slice(from, end), `${blocks.length}`));
    from = end;
  }
  if (from < text.length) blocks.push(plainBlock(text.slice(from), `${blocks.length}`));
  return createElement(PlainRest, { key: "plain", blocks });
}

interface Piece {
  text: string;
  keyPrefix: string;
  elements: ReactNode[];
  /** The elements it draws (see markdown-bound). */
  count: number;
  lookups: Lookups | null;
}

export class AnswerBlocks {
  readonly #bound: number;
  #text = "";
  #whole = false;
  /** The closed pieces, how many characters of the text they stand for, their elements and definitions. */
  #closed: Piece[] = [];
  #closedLength = 0;
  #closedCount = 0;
  #definitions: References = Object.create(null) as References;
  /** The growing part's own definitions at the last reading. */
  #tailDefinitions: References = Object.create(null) as References;
  /** The readings that looked each label up. */
  #byLabel = new Map<string, Set<Lookups>>();
  #elements: readonly ReactNode[] = [];
  #length = 0;
  #closedNothing = false;
  /** How many times `limit` the next part may be (it doubles while parts close nothing). */
  #growth = 1;
  /** Where the plain rest starts, once the Markdown has reached its bound; its full blocks, and where they end. */
  #plainFrom: number | null = null;
  #plainBlocks: ReactNode[] = [];
  #plainClosedTo = 0;

  /** `bound`: the elements drawn from Markdown at most (see markdown-bound). */
  constructor(bound = maxMarkdownElements) {
    this.#bound = bound;
  }

  /** How many characters of the last text the last elements show. */
  get length(): number {
    return this.#length;
  }

  /** True when the last elements show all of the last text. */
  get complete(): boolean {
    return this.#length === this.#text.length;
  }

  /** Where the part drawn as plain text starts, or null while all is Markdown. */
  get plainFrom(): number | null {
    return this.#plainFrom;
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
    if (!text.startsWith(this.#text)) {
      this.#whole = false;
      this.#text = "";
      this.#closed = [];
      this.#closedLength = 0;
      this.#closedCount = 0;
      this.#definitions = Object.create(null) as References;
      this.#tailDefinitions = Object.create(null) as References;
      this.#byLabel.clear();
      this.#length = 0;
      this.#closedNothing = false;
      this.#growth = 1;
      this.#plainFrom = null;
      this.#plainBlocks = [];
      this.#plainClosedTo = 0;
    }
    // Past the bound nothing is read again: the plain rest grows.
    if (this.#plainFrom === null) {
      this.#whole ||= mayHoldFootnotes(text.slice(Math.max(0, this.#text.length - 1)));
      this.#text = text;
      if (this.#whole) this.#readWhole(text);
      else this.#readOn(text, limit);
    }
    this.#text = text;
    const elements: ReactNode[] = [];
    for (const piece of this.#closed) for (const element of piece.elements) elements.push(element);
    if (this.#plainFrom === null) {
      for (const element of this.#tail) elements.push(element);
    } else {
      elements.push(createElement(PlainRest, { key: "plain", blocks: this.#plainRest(text) }));
      this.#length = text.length;
    }
    this.#elements = elements;
    return this.#elements;
  }

  #tail: ReactNode[] = [];

  /** Reads the whole text (footnotes are numbered across it), up to the bound. */
  #readWhole(text: string): void {
    const bounded = withinBound(text, () => this.#bound, (part) => ({ tokens: readMarkdown(part) }), true);
    const { text: part, reading, cut } = bounded;
    this.#closed = [];
    this.#closedLength = 0;
    this.#closedCount = 0;
    this.#tail = markdownElements(reading.tokens);
    this.#length = text.length;
    if (!cut) return;
    if (!bounded.final) {
      this.#tail.push(plainNow(text.slice(part.length)));
      return;
    }
    // The Markdown part is final.
    this.#closed = [{ text: part, keyPrefix: "", elements: this.#tail, count: elementsIn(reading.tokens), lookups: null }];
    this.#tail = [];
    this.#closedLength = part.length;
    this.#startPlain(part.length);
  }

  /** Reads the text from the end of the closed pieces on. */
  #readOn(text: string, limit: number): void {
    let rest = text.slice(this.#closedLength);
    const drawn = this.#length - this.#closedLength;
    // A part that closed no block is read again with the next one, which is twice as long: one
    // long block is read in a few goes rather than again and again as it grows, and a megabyte
    // of list items is not read whole to find where its Markdown ends.
    this.#growth = this.#closedNothing ? this.#growth * 2 : 1;
    const part = limit * this.#growth;
    if (rest.length > drawn + part) {
      let cut = rest.lastIndexOf("\n", drawn + part - 1) + 1;
      if (cut <= drawn) {
        const end = rest.indexOf("\n", drawn + part);
        cut = end === -1 ? rest.length : end + 1;
      }
      rest = rest.slice(0, cut);
    }
    const reachesEnd = this.#closedLength + rest.length === text.length;
    // The growing part's own definitions land on `target`; the closed ones' are its prototype.
    // The closed pieces count toward the bound as each reading defines their links: those that
    // looked up a label the growing part defines, defined at the last reading, or at an earlier
    // one of this call, are read again with each reading's definitions.
    let target = Object.create(this.#definitions) as References;
    const labels = new Set(Object.keys(this.#tailDefinitions));
    const read = (part: string) => {
      target = Object.create(this.#definitions) as References;
      const reading = noted(part, target);
      for (const label of Object.keys(target)) labels.add(label);
      if (labels.size > 0) this.#readAgain(labels, target);
      return reading;
    };
    const bounded = withinBound(rest, () => this.#bound - this.#closedCount, read, reachesEnd);
    const { tokens, lookups } = bounded.reading;
    const added: string[] = [];
    // What passes the bound only while it may still read otherwise is drawn as plain text for now.
    const unsettled = bounded.cut && !bounded.final ? rest.slice(bounded.text.length) : null;
    if (bounded.cut && unsettled === null) {
      // The Markdown ends here: all of it is closed, the rest is plain text.
      if (bounded.text !== "") this.#close(bounded.text, tokens, target, lookups, added);
      this.#closedLength += bounded.text.length;
      this.#tail = [];
      this.#startPlain(this.#closedLength);
    } else {
      rest = bounded.text;
      const blocks = topLevelBlocks(tokens, rest);
      // The block that starts last on a complete line grows on; the ones before it are closed.
      const lastLine = rest.lastIndexOf("\n") + 1;
      let growing = 0;
      while (growing + 1 < blocks.length && blocks[growing + 1]!.start < lastLine) growing++;
      let from = 0;
      let fromToken = 0;
      for (let i = 1; i <= growing; i++) {
        const block = blocks[i]!;
        if (block.start <= from || !closesTheOneBefore(rest, blocks[i - 1]!, block)) continue;
        this.#close(rest.slice(from, block.start), tokens.slice(fromToken, block.index), target, lookups, added);
        from = block.start;
        fromToken = block.index;
      }
      this.#closedLength += from;
      this.#closedNothing = from === 0 && !reachesEnd;
      this.#tail = markdownElements(tokens.slice(fromToken), `${this.#closed.length}.`);
      this.#length = this.#closedLength + rest.length - from;
      if (unsettled !== null) {
        this.#tail.push(plainNow(unsettled));
        this.#length += unsettled.length;
      }
    }
    this.#register(lookups);
    // The growing part's own definitions, and which definitions changed since the last reading.
    const tail = Object.create(null) as References;
    for (const label of Object.keys(target)) if (!(label in this.#definitions)) tail[label] = target[label]!;
    const changed = new Set([...added, ...Object.keys(this.#tailDefinitions), ...Object.keys(tail)]);
    this.#tailDefinitions = tail;
    this.#readAgain(changed, target);
  }

  /** Notes which labels a reading's closed pieces looked up. */
  #register(lookups: Lookups): void {
    if (lookups.pieces.size === 0) return;
    for (const label of lookups.values.keys()) {
      let readings = this.#byLabel.get(label);
      if (readings === undefined) this.#byLabel.set(label, (readings = new Set()));
      readings.add(lookups);
    }
  }

  /** Reads the closed pieces again that looked up one of `labels` and found what is no longer so. */
  #readAgain(labels: ReadonlySet<string>, references: References): void {
    const again = new Set<Piece>();
    for (const label of labels) {
      const readings = this.#byLabel.get(label);
      if (readings === undefined) continue;
      const now = found(references[label]);
      for (const lookups of readings) {
        if (lookups.pieces.size === 0) readings.delete(lookups);
        else if (lookups.values.get(label) !== now) for (const piece of lookups.pieces) again.add(piece);
      }
    }
    for (const piece of again) {
      const { tokens, lookups } = noted(piece.text, Object.create(references) as References);
      piece.lookups?.pieces.delete(piece);
      lookups.pieces.add(piece);
      piece.lookups = lookups;
      this.#register(lookups);
      piece.elements = markdownElements(tokens, piece.keyPrefix);
      const count = elementsIn(tokens);
      this.#closedCount += count - piece.count;
      piece.count = count;
    }
  }

  /** Keeps a closed piece, read within the growing part as `tokens`, with its definitions (their labels go to `added`). */
  #close(text: string, tokens: readonly Token[], references: References, lookups: Lookups, added: string[]): void {
    for (const token of tokens) {
      const label = token.type === definition ? (token.meta as { label?: string } | null)?.label : undefined;
      if (label === undefined || label in this.#definitions) continue;
      const value = references[label];
      if (value === undefined) continue;
      this.#definitions[label] = value;
      added.push(label);
    }
    const keyPrefix = `${this.#closed.length}.`;
    const count = elementsIn(tokens);
    // Pieces read together share their reading's lookups: one without a link text looked up nothing.
    const uses = mayUseDefinitions(tokens);
    const piece: Piece = { text, keyPrefix, elements: markdownElements(tokens, keyPrefix), count, lookups: uses ? lookups : null };
    if (uses) lookups.pieces.add(piece);
    this.#closed.push(piece);
    this.#closedCount += count;
  }

  #startPlain(at: number): void {
    this.#plainFrom = at;
    this.#plainClosedTo = at;
    this.#plainBlocks = [];
  }

  /** The blocks of the plain rest of `text`: the full ones kept, the last made anew. */
  #plainRest(text: string): ReactNode[] {
    for (let end = plainBlockEnd(text, this.#plainClosedTo); end !== null; end = plainBlockEnd(text, this.#plainClosedTo)) {
      this.#plainBlocks.push(plainBlock(text.slice(this.#plainClosedTo, end), `${this.#plainBlocks.length}`));
      this.#plainClosedTo = end;
    }
    const last = text.slice(this.#plainClosedTo);
    return last === "" ? this.#plainBlocks.slice() : [...this.#plainBlocks, plainBlock(last, `${this.#plainBlocks.length}`)];
  }
}
