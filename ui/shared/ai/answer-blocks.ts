// The elements of a growing answer text, read block by block: a streamed answer grows by a few
// characters many times a second, and only its last, growing part is read again.
//
// A top-level block that a blank line parts from the next one never changes when text is
// appended, except through link reference and footnote definitions, which act across the whole
// text: a text with one ("]:") is read whole each time. A block counts as closed only once the
// next one starts on a complete line: the line being written may still join the block before
// it ("1. a", blank line, "2" + ". b").
import type { ReactNode } from "react";
import type { Token } from "markdown-it";
import { markdownElements } from "./markdown-elements";
import { readMarkdown } from "./markdown-parser";

/** True when a definition anywhere may change how the rest of the text reads. */
function mayHoldDefinitions(text: string): boolean {
  return text.includes("]:");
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

/** The index of each top-level block's first token, with the offset of its first line. */
function topLevelBlocks(tokens: readonly Token[], text: string): { index: number; start: number }[] {
  const blocks: { index: number; start: number }[] = [];
  let starts: number[] | null = null;
  tokens.forEach((token, index) => {
    if (token.level !== 0 || token.nesting === -1 || token.map === null) return;
    starts ??= lineStarts(text);
    blocks.push({ index, start: starts[token.map[0]] ?? text.length });
  });
  return blocks;
}

export class AnswerBlocks {
  #text = "";
  #whole = false;
  /** The elements of the closed blocks, and how many characters of the text they stand for. */
  #closed: ReactNode[] = [];
  #closedLength = 0;
  #elements: readonly ReactNode[] = [];
  #length = 0;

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
      this.#whole ||= mayHoldDefinitions(text.slice(Math.max(0, this.#text.length - 1)));
    } else {
      this.#whole = mayHoldDefinitions(text);
      this.#closed = [];
      this.#closedLength = 0;
      this.#length = 0;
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
    if (rest.length > drawn + limit) {
      let cut = rest.lastIndexOf("\n", drawn + limit - 1) + 1;
      if (cut <= drawn) {
        const end = rest.indexOf("\n", drawn + limit);
        cut = end === -1 ? rest.length : end + 1;
      }
      rest = rest.slice(0, cut);
    }
    const tokens = readMarkdown(rest);
    const blocks = topLevelBlocks(tokens, rest);
    // The block that starts last on a complete line grows on; the ones before it are closed.
    const lastLine = rest.lastIndexOf("\n") + 1;
    let growing = 0;
    while (growing + 1 < blocks.length && blocks[growing + 1]!.start < lastLine) growing++;
    let from = 0;
    let fromToken = 0;
    for (let i = 1; i <= growing; i++) {
      const { index, start } = blocks[i]!;
      if (start <= from || !followsBlankLine(rest, start)) continue;
      for (const element of markdownElements(tokens.slice(fromToken, index), this.#closed.length)) this.#closed.push(element);
      from = start;
      fromToken = index;
    }
    this.#closedLength += from;
    const tail = markdownElements(tokens.slice(fromToken), this.#closed.length);
    this.#elements = tail.length === 0 ? [...this.#closed] : [...this.#closed, ...tail];
    this.#length = this.#closedLength + rest.length - from;
    return this.#elements;
  }
}
