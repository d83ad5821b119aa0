// The footnote plug-in builds the list of footnotes at the end of an answer by copying the whole
// token list once per footnote (`concat`): a few thousand footnotes took seconds. Its rule here
// works on a token list whose `concat` appends in place. Each entry of the list notes the lines
// of its definition (`meta.line`, and `meta.end` where it ends), and each of its back links the line of the use it
// leads back to (`meta.line`): the list stands at the end of the tokens, and what an entry draws
// is counted toward the answer's bound on a line of the text (see markdown-bound). A use may
// stand where nothing of it is drawn, in the definition of a footnote never used: the plug-in
// drops that definition with its tokens, so the lines of the uses are noted before, and the
// list keeps the dropped tokens aside (`meta.unused`): what they read may yet change as the
// text goes on, and so the uses in them.
import type { MarkdownIt, StateCore, Token } from "markdown-it";

type CoreRule = (state: StateCore) => boolean | void;

/** What a definition and an entry of the list note: the footnote's label. */
interface Label {
  label: string;
}

/** What a use of a footnote and a back link to it note. */
interface Use {
  id: number;
  subId?: number;
  line?: number;
}

/** The key of a use of a footnote. */
function useKey(meta: Use): string {
  return `${meta.id}:${meta.subId ?? 0}`;
}

/** Notes in `lines` the line of each use of a footnote in `tokens` (pictures' descriptions among them), by `useKey`. */
function useLines(tokens: readonly Token[], line: number, lines: Map<string, number>): void {
  for (const token of tokens) {
    const at = token.map?.[0] ?? line;
    if (token.type === "footnote_ref") lines.set(useKey(token.meta as unknown as Use), at);
    if (token.children !== null) useLines(token.children, at, lines);
  }
}

/** What the list notes: the tokens of the definitions of footnotes never used, which it drops. */
export interface ListMeta {
  unused: Token[];
}

/** A token list whose `concat` appends to itself (and whose `filter` gives another such list). */
class AppendingTokens extends Array<Token> {
  override concat(...more: (Token | ConcatArray<Token>)[]): Token[] {
    for (const part of more) {
      if (Array.isArray(part)) for (const token of part as Token[]) this.push(token);
      else this.push(part as Token);
    }
    return this;
  }
}

/** Makes the plug-in's rule `footnote_tail` (when there is one) take time in proportion to the tokens. */
export function linearFootnoteList(md: MarkdownIt): void {
  const rules = (md.core.ruler as unknown as { __rules__: { name: string; fn: CoreRule }[] }).__rules__;
  const tail = rules.find((rule) => rule.name === "footnote_tail");
  if (tail === undefined) return;
  const build = tail.fn;
  md.core.ruler.at("footnote_tail", (state) => {
    const tokens = new AppendingTokens();
    const lines = new Map<string, [number, number]>();
    const defining: Token[] = [];
    let inDefinition = false;
    for (const token of state.tokens) {
      tokens.push(token);
      if (token.type === "footnote_reference_open") {
        inDefinition = true;
        if (token.map !== null) lines.set((token.meta as unknown as Label).label, token.map);
      } else if (token.type === "footnote_reference_close") {
        inDefinition = false;
      } else if (inDefinition) {
        defining.push(token);
      }
    }
    // Only a text with a use of a footnote gets a list.
    const listed = (state.env as { footnotes?: { list?: unknown } }).footnotes?.list !== undefined;
    const uses = new Map<string, number>();
    if (listed) useLines(state.tokens, 0, uses);
    state.tokens = tokens;
    try {
      build(state);
    } finally {
      state.tokens = Array.from(state.tokens);
    }
    if (!listed) return;
    const kept = new Set(state.tokens);
    for (const token of state.tokens) {
      if (token.type === "footnote_block_open") token.meta = { unused: defining.filter((held) => !kept.has(held)) } satisfies ListMeta;
      if (token.type === "footnote_open") {
        const meta = token.meta as unknown as Label & { line?: number; end?: number };
        [meta.line, meta.end] = lines.get(meta.label) ?? [];
      }
      if (token.type === "footnote_anchor") {
        const meta = token.meta as unknown as Use;
        meta.line = uses.get(useKey(meta));
      }
    }
  });
}
