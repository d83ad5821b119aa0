// The Markdown reader of AI answers: CommonMark with tables, strikethrough, task lists, bare
// addresses as links and footnotes. An answer is outside text (a model that read the user's
// screen wrote it), so the work of reading one is bounded whatever its shape: quotes and lists
// nest at most `maxContainerDepth` deep, and an inline run that is very long or keeps the
// inline rules busy far beyond ordinary text is read as plain text. Nothing of the text is lost
// either way: what is not read as Markdown shows as it stands.
import markdownIt, { type MarkdownIt, type StateBlock, type StateCore, type Token } from "markdown-it";
import footnotes from "markdown-it-footnote";
import { linearFootnoteList } from "./footnote-list";

/** Quotes and lists nest at most this deep; deeper markers read as text of the innermost. */
export const maxContainerDepth = 16;
/** An inline run (the text of a paragraph, heading or table cell) longer than this is plain text. */
export const maxInlineChars = 16 * 1024;
/** Inline rule calls a run may take: this many per character beyond a base; past that, plain text. */
const inlineCallsPerChar = 8;
const inlineCallsBase = 4096;

interface ReadingEnv {
  [key: string]: unknown;
  /** Quotes and lists open around the block being read. */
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

/** Characters of plain text drawn as one piece (see `plainTokens`). */
const plainChunkChars = 256;

/**
 * The run's text as it stands: its lines parted by soft breaks, each line in pieces of up to
 * `plainChunkChars` characters (cut after a blank where there is one), each piece drawn as a
 * line of its own. The engine lays out a very long text in one piece again each time it grows,
 * and takes very long to wrap one that offers no place to break.
 */
function plainTokens(text: string, out: Token[]): void {
  text.split("\n").forEach((line, index) => {
    if (index > 0) out.push(new markdownIt.Token("softbreak", "br", 0));
    let at = 0;
    do {
      let end = Math.min(line.length, at + plainChunkChars);
      if (end < line.length) {
        const blank = line.slice(at, end).lastIndexOf(" ");
        if (blank > 0) end = at + blank + 1;
      }
      const token = new markdownIt.Token("plain_piece", "span", 0);
      token.content = line.slice(at, end);
      out.push(token);
      at = end;
    } while (at < line.length);
  });
}

const taskMarker = /^\[([ xX])\][ \t]+(?=\S)/;

/**
 * Task list items: a list item whose first paragraph starts with "[ ]" or "[x]" and a blank
 * gets `meta.task` ("open" or "done") without the marker in its text; its list gets
 * `meta.tasks`.
 */
function taskLists(state: StateCore): void {
  const tokens = state.tokens;
  const lists: Token[] = [];
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i]!;
    if (token.type === "bullet_list_open" || token.type === "ordered_list_open") lists.push(token);
    else if (token.type === "bullet_list_close" || token.type === "ordered_list_close") lists.pop();
    else if (token.type === "inline" && i >= 2 && tokens[i - 1]!.type === "paragraph_open" && tokens[i - 2]!.type === "list_item_open") {
      const first = token.children?.[0];
      const marker = first?.type === "text" ? taskMarker.exec(first.content) : null;
      if (marker === null || first === undefined) continue;
      first.content = first.content.slice(marker[0].length);
      tokens[i - 2]!.meta = { task: marker[1] === " " ? "open" : "done" };
      const list = lists[lists.length - 1];
      if (list !== undefined) list.meta = { tasks: true };
    }
  }
}

function createReader(): MarkdownIt {
  const md = new markdownIt("default", { html: false, linkify: true, typographer: false, maxNesting: 100 });
  md.use(footnotes);
  linearFootnoteList(md);
  // Footnotes as the common extension has them: no inline "^[…]" notes.
  md.inline.ruler.disable(["footnote_inline"]);
  // Definitions stay in the tokens (they draw nothing): the answer is read block by block,
  // and a block of definitions is one.
  md.core.ruler.disable(["strip_references"]);
  // Every address is read as one: the answer's own filter empties the unsafe ones.
  md.validateLink = () => true;
  // Bare addresses: with a scheme or "www.", and mail addresses; not any word with a dot.
  md.linkify.set({ fuzzyLink: true });
  const match = md.linkify.match.bind(md.linkify);
  md.linkify.match = (text: string) => match(text)?.filter((found) => found.schema !== "" || found.raw.startsWith("www.")) ?? null;
  for (const name of ["blockquote", "list"]) {
    const entry = entries<BlockRule>(md.block.ruler).find((rule) => rule.name === name)!;
    md.block.ruler.at(name, depthBounded(entry.fn), { alt: entry.alt });
  }
  for (const entry of entries<InlineRule>(md.inline.ruler)) {
    md.inline.ruler.at(entry.name, counted(entry.fn) as never, { alt: entry.alt });
  }
  md.core.ruler.after("inline", "task_lists", taskLists);
  const parseInline = md.inline.parse.bind(md.inline);
  md.inline.parse = (text, _md, env, out) => {
    const reading = env as ReadingEnv;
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
