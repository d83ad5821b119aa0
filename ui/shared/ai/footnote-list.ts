// The footnote plug-in builds the list of footnotes at the end of an answer by copying the whole
// token list once per footnote (`concat`): a few thousand footnotes took seconds. Its rule here
// works on a token list whose `concat` appends in place. Each entry of the list notes the line
// where its definition starts (`meta.line`): the list stands at the end of the tokens, and what
// an entry draws is counted toward the answer's bound on a line of the text (see markdown-bound).
import type { MarkdownIt, StateCore, Token } from "markdown-it";

type CoreRule = (state: StateCore) => boolean | void;

/** What a definition and an entry of the list note: the footnote's label. */
interface Label {
  label: string;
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
    const lines = new Map<string, number>();
    for (const token of state.tokens) {
      tokens.push(token);
      if (token.type === "footnote_reference_open" && token.map !== null) lines.set((token.meta as unknown as Label).label, token.map[0]);
    }
    state.tokens = tokens;
    try {
      build(state);
    } finally {
      state.tokens = Array.from(state.tokens);
    }
    for (const token of state.tokens) {
      if (token.type === "footnote_open") (token.meta as unknown as Label & { line?: number }).line = lines.get((token.meta as unknown as Label).label);
    }
  });
}
