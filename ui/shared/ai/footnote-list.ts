// The footnote plug-in builds the list of footnotes at the end of an answer by copying the whole
// token list once per footnote (`concat`): a few thousand footnotes took seconds. Its rule here
// works on a token list whose `concat` appends in place.
import type { MarkdownIt, StateCore, Token } from "markdown-it";

type CoreRule = (state: StateCore) => boolean | void;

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
    for (const token of state.tokens) tokens.push(token);
    state.tokens = tokens;
    try {
      build(state);
    } finally {
      state.tokens = Array.from(state.tokens);
    }
  });
}
