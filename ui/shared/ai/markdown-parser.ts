// The Markdown reader of AI answers: CommonMark with tables, strikethrough, task lists, bare
// addresses as links and footnotes (their labels matched as link labels are). Raw HTML is recognised as CommonMark has it, so that no
// Markdown is applied inside it, and is drawn as its literal text. An answer is outside text (a
// model that read the user's screen wrote it), so the work of reading one is bounded whatever
// its shape: quotes, lists and footnote definitions nest at most `maxContainerDepth` deep, and
// an inline run that is very long or keeps the inline rules busy far beyond ordinary text is
// read as plain text. Nothing of the text is lost either way: what is not read as Markdown
// shows as it stands.
import markdownIt, { type MarkdownIt, type StateBlock, type StateCore, type Token } from "markdown-it";
import footnotes from "markdown-it-footnote";
import { footnoteLabelsAsLinkLabels } from "./footnote-labels";
import { linearFootnoteList } from "./footnote-list";
import { clusterCutBefore, codePointCut } from "./grapheme-cut";

/** Quotes, lists and footnote definitions nest at most this deep; deeper markers read as text of the innermost. */
export const maxContainerDepth = 16;
/** An inline run (the text of a paragraph, heading or table cell) longer than this is plain text. */
export const maxInlineChars = 16 * 1024;
/** Inline rule calls a run may take: this many per character beyond a base; past that, plain text. */
const inlineCallsPerChar = 8;
const inlineCallsBase = 4096;

interface ReadingEnv {
  [key: string]: unknown;
  /** Containers (quotes, lists, footnote definitions) open around the block being read. */
  containers?: number;
  /** Inline rule calls left to the run being read. */
  inlineCalls?: number;
}

type BlockRule = (state: StateBlock, startLine: number, endLine: number, silent: boolean) => boolean;
type InlineRule = (state: { env: ReadingEnv }, silent: boolean) => boolean;
interface RuleEntry<F> {
  name: string;
  fn: F;
  alt: string[];
}

/** The rules of a ruler, each as markdown-it keeps it. */
function entries<F>(ruler: object): RuleEntry<F>[] {
  return (ruler as { __rules__: RuleEntry<F>[] }).__rules__;
}

/** Thrown by an inline rule when its run has used its calls. */
const outOfCalls = new Error("inline run too busy");

/** A container rule that opens no container past the depth limit. */
function depthBounded(rule: BlockRule): BlockRule {
  return (state, startLine, endLine, silent) => {
    const env = state.env as ReadingEnv;
    const open = env.containers ?? 0;
    if (open >= maxContainerDepth) return false;
    env.containers = open + 1;
    try {
      return rule(state, startLine, endLine, silent);
    } finally {
      env.containers = open;
    }
  };
}

/** An inline rule that counts its calls against its run's allowance. */
function counted(rule: InlineRule): InlineRule {
  return (state, silent) => {
    const env = state.env;
    if (env.inlineCalls !== undefined && --env.inlineCalls < 0) throw outOfCalls;
    return rule(state, silent);
  };
}

/** Characters of plain text between two offered line breaks (see `plainTokens`). */
const plainPieceChars = 256;
/** Characters of plain text laid out as one block at most (see `plainTokens`). */
const plainBlockChars = 4096;
/** A sentence's end: its mark, closing quotes or brackets, and the blanks after them. */
const sentenceEnd = /[.!?…:;]["'»«”“’)\]]*[ ]+/g;

/**
 * Where the piece of `line` that starts at `at` ends: after its last blank, or between two
 * clusters. Clusters are told apart from `clusterStart` on, where one starts (read from an
 * arbitrary place, a pair of regional indicators, a flag, may be taken apart).
 */
function pieceEnd(line: string, at: number, clusterStart = at): number {
  const limit = at + plainPieceChars;
  if (limit >= line.length) return line.length;
  const blank = line.slice(at, limit).lastIndexOf(" ");
  const cut = clusterCutBefore(line, clusterStart, blank > 0 ? at + blank + 1 : limit);
  // A single cluster longer than a piece is cut between its code points.
  return cut > at ? cut : codePointCut(line, limit);
}

/** Where the block of `line` that starts at `at` ends: at the last sentence end in its second half, or as its last piece would. */
function blockEnd(line: string, at: number): number {
  const limit = at + plainBlockChars;
  if (limit >= line.length) return line.length;
  const half = at + plainBlockChars / 2;
  const latter = line.slice(half, limit);
  let end = 0;
  sentenceEnd.lastIndex = 0;
  for (let found = sentenceEnd.exec(latter); found !== null; found = sentenceEnd.exec(latter)) end = found.index + found[0].length;
  if (end > 0) {
    const cut = clusterCutBefore(line, at, half + end);
    if (cut > half) return cut;
  }
  return pieceEnd(line, limit - plainPieceChars, at);
}

function token(type: string, tag: string, nesting: -1 | 0 | 1, content = ""): Token {
  const made = new markdownIt.Token(type, tag, nesting);
  made.content = content;
  return made;
}

/**
 * The run's text as it stands, each of its lines a line of its own. A line is drawn in blocks
 * of up to `plainBlockChars` characters, each ending at a sentence's end where there is one,
 * and a block in pieces of up to `plainPieceChars` characters with a line break offered
 * between two pieces; pieces end after a blank where there is one. Nothing is cut inside a
 * character. The engine takes very long to wrap a long text that offers no place to break,
 * and lays out a block again whole each time it grows: a long line in one block makes a
 * streamed answer's drawing slower with every part.
 */
function plainTokens(text: string, out: Token[]): void {
  for (const line of text.split("\n")) {
    if (line === "") {
      // A block with no text takes no height: a blank line's holds its line break.
      out.push(token("plain_block_open", "span", 1), token("text", "", 0, "\n"), token("plain_block_close", "span", -1));
      continue;
    }
    let from = 0;
    do {
      const to = blockEnd(line, from);
      const block = line.slice(from, to);
      out.push(token("plain_block_open", "span", 1));
      let at = 0;
      do {
        const end = pieceEnd(block, at);
        if (at > 0) out.push(token("wbr", "wbr", 0));
        out.push(token("text", "", 0, block.slice(at, end)));
        at = end;
      } while (at < block.length);
      out.push(token("plain_block_close", "span", -1));
      from = to;
    } while (from < line.length);
  }
}

/** The tokens of `text` as a run shown as plain text has them (see `plainTokens`). */
export function plainRunTokens(text: string): Token[] {
  const tokens: Token[] = [];
  plainTokens(text, tokens);
  return tokens;
}

/**
 * A long HTML block, drawn as its text, is laid out as a long run shown as plain text is: its
 * lines in blocks of pieces (see `plainTokens`) within one `html_block_open` … `_close`.
 */
function longHtmlBlocks(state: StateCore): void {
  const tokens: Token[] = [];
  for (const found of state.tokens) {
    if (found.type !== "html_block" || found.content.length <= plainBlockChars) {
      tokens.push(found);
      continue;
    }
    const open = token("html_block_open", "p", 1);
    open.map = found.map;
    open.level = found.level;
    open.block = true;
    tokens.push(open);
    plainTokens(found.content.replace(/\n$/, ""), tokens);
    const close = token("html_block_close", "p", -1);
    close.level = found.level;
    close.block = true;
    tokens.push(close);
  }
  state.tokens = tokens;
}

const taskMarker = /^\[([ xX])\][ \t]+(?=\S)/;

/**
 * Task list items, before their text is read: a list item whose first paragraph starts with
 * "[ ]" or "[x]" and a blank gets `meta.task` ("open" or "done") and loses the marker from its
 * text, whatever the text goes on with; its list gets `meta.tasks`.
 */
function taskLists(state: StateCore): void {
  const tokens = state.tokens;
  const lists: Token[] = [];
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i]!;
    if (token.type === "bullet_list_open" || token.type === "ordered_list_open") lists.push(token);
    else if (token.type === "bullet_list_close" || token.type === "ordered_list_close") lists.pop();
    else if (token.type === "inline" && i >= 2 && tokens[i - 1]!.type === "paragraph_open" && tokens[i - 2]!.type === "list_item_open") {
      const marker = taskMarker.exec(token.content);
      if (marker === null) continue;
      token.content = token.content.slice(marker[0].length);
      tokens[i - 2]!.meta = { task: marker[1] === " " ? "open" : "done" };
      const list = lists[lists.length - 1];
      if (list !== undefined) list.meta = { tasks: true };
    }
  }
}

/**
 * Raw HTML is recognised where CommonMark has it, so that Markdown inside it is not applied,
 * and is drawn as its text. A tag means nothing else either: text between `<a …>` and `</a>`
 * is read like any other (its bare addresses too).
 */
function literalHtml(rule: InlineRule): InlineRule {
  return (state, silent) => {
    const inline = state as unknown as { linkLevel: number; tokens: Token[] };
    const level = inline.linkLevel;
    const found = rule(state, silent);
    inline.linkLevel = level;
    if (found && !silent) inline.tokens[inline.tokens.length - 1]!.type = "html_text";
    return found;
  };
}

function createReader(): MarkdownIt {
  const md = new markdownIt("default", { html: true, linkify: true, typographer: false, maxNesting: 100 });
  md.use(footnotes);
  footnoteLabelsAsLinkLabels(md);
  linearFootnoteList(md);
  // Footnotes as the common extension has them: no inline "^[…]" notes.
  md.inline.ruler.disable(["footnote_inline"]);
  // Definitions stay in the tokens (they draw nothing): the answer is read block by block,
  // and a block of definitions is one.
  md.core.ruler.disable(["strip_references"]);
  // Every address is read as one: the answer's own filter empties the unsafe ones.
  md.validateLink = () => true;
  // A link's text is what the answer wrote, not its address decoded.
  md.normalizeLinkText = (text) => text;
  // Bare addresses: with a scheme or "www.", and mail addresses; not any word with a dot.
  md.linkify.set({ fuzzyLink: true });
  const match = md.linkify.match.bind(md.linkify);
  md.linkify.match = (text: string) => match(text)?.filter((found) => found.schema !== "" || found.raw.startsWith("www.")) ?? null;
  // Containers: quotes, lists and footnote definitions.
  for (const name of ["blockquote", "list", "footnote_def"]) {
    const entry = entries<BlockRule>(md.block.ruler).find((rule) => rule.name === name)!;
    md.block.ruler.at(name, depthBounded(entry.fn), { alt: entry.alt });
  }
  const html = entries<InlineRule>(md.inline.ruler).find((rule) => rule.name === "html_inline")!;
  md.inline.ruler.at("html_inline", literalHtml(html.fn) as never, { alt: html.alt });
  for (const entry of entries<InlineRule>(md.inline.ruler)) {
    md.inline.ruler.at(entry.name, counted(entry.fn) as never, { alt: entry.alt });
  }
  md.core.ruler.before("inline", "task_lists", taskLists);
  md.core.ruler.push("long_html_blocks", longHtmlBlocks);
  const parseInline = md.inline.parse.bind(md.inline);
  md.inline.parse = (text, _md, env, out) => {
    const reading = env as ReadingEnv;
    // A text read within a run (a picture's description) draws on the run's allowance.
    if (reading.inlineCalls !== undefined) {
      parseInline(text, md, env, out);
      return;
    }
    if (text.length <= maxInlineChars) {
      reading.inlineCalls = inlineCallsBase + inlineCallsPerChar * text.length;
      try {
        parseInline(text, md, env, out);
        return;
      } catch (error) {
        if (error !== outOfCalls) throw error;
        out.length = 0;
      } finally {
        reading.inlineCalls = undefined;
      }
    }
    plainTokens(text, out);
  };
  // A long run shown as plain text is not searched for addresses either.
  const test = md.linkify.test.bind(md.linkify);
  md.linkify.test = (text: string) => text.length <= maxInlineChars && test(text);
  return md;
}

let reader: MarkdownIt | null = null;

/** Link reference definitions by label, as the reader keeps them. */
export type References = Record<string, { href: string; title: string }>;

/**
 * The tokens of an answer's Markdown text. `references`, when given, holds the definitions
 * made elsewhere in the answer (its prototype chain is read) and gets those of this text as
 * its own properties; a label defined before keeps its first definition.
 */
export function readMarkdown(text: string, references?: References): Token[] {
  reader ??= createReader();
  return reader.parse(text, references === undefined ? {} : { references });
}
