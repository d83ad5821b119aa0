// Footnote labels are matched as link labels are: regardless of letter case, with inner runs of
// white space as one blank ("Text[^Note]" refers to "[^note]: …"), and the first definition of
// a label is the one in force. The footnote plug-in matches labels as written and keeps the last
// definition; here its table of labels folds each label it is given, a later definition of a
// label is taken out before the plug-in gathers them, and the footnote list at the end is built
// under the folded labels.
import type { MarkdownIt, StateBlock, StateCore, Token } from "markdown-it";

type BlockRule = (state: StateBlock, startLine: number, endLine: number, silent: boolean) => boolean;

/** What the plug-in keeps of an answer's footnotes while it is read. */
interface Footnotes {
  /** Footnote numbers by ":" and label (-1: defined, not used yet). */
  refs?: Record<string, number>;
  /** The footnotes in the order of their first use. */
  list?: { label?: string }[];
}

interface FootnoteEnv {
  footnotes?: Footnotes;
}

/** A label as a link's label is compared: case folded, white space collapsed. */
type Fold = (label: string) => string;

/** A table of footnote numbers by ":" and label that folds every label it is given. */
function foldingTable(fold: Fold): Record<string, number> {
  const numbers = Object.create(null) as Record<string, number>;
  const key = (name: string) => `:${fold(name.slice(1))}`;
  return new Proxy(numbers, {
    get: (target, name) => (typeof name === "string" ? target[key(name)] : undefined),
    set: (target, name, value: number) => {
      if (typeof name === "string") target[key(name)] = value;
      return true;
    },
    has: (target, name) => typeof name === "string" && key(name) in target,
  });
}

/**
 * The definition rule, with the table of labels folding them from the first definition on; a
 * definition's opening token notes its lines (see footnote-list).
 */
function foldingDefinitions(rule: BlockRule, fold: Fold): BlockRule {
  return (state, startLine, endLine, silent) => {
    const start = state.bMarks[startLine]! + state.tShift[startLine]!;
    if (!silent && state.src.startsWith("[^", start)) {
      const env = state.env as FootnoteEnv;
      env.footnotes ??= {};
      env.footnotes.refs ??= foldingTable(fold);
    }
    const opening = state.tokens.length;
    const found = rule(state, startLine, endLine, silent);
    if (found && !silent) state.tokens[opening]!.map = [startLine, state.line];
    return found;
  };
}

/** What a definition's opening token notes. */
interface DefinitionMeta {
  label: string;
}

/**
 * Before the text of the blocks is read: each definition under its folded label, and only the
 * first of a label in force. A later one defines nothing: what it holds belongs to the definition
 * around it, and outside any it is not drawn (as a later link reference definition draws
 * nothing); the uses of footnotes in it are not read either. The plug-in gathers a definition's
 * blocks from its start to the next definition's end, so a definition in force inside another is
 * moved out of it, after the text: it draws nothing where it stands.
 */
function firstDefinitions(fold: Fold): (state: StateCore) => void {
  return (state) => {
    if (!state.tokens.some((token) => token.type === "footnote_reference_open")) return;
    const seen = new Set<string>();
    const flow: Token[] = [];
    const definitions: Token[] = [];
    /** Where the tokens go now (null: nowhere), and for each open definition where they went before and its own tokens (null: not in force). */
    let into: Token[] | null = flow;
    const open: { outer: Token[] | null; own: Token[] | null }[] = [];
    for (const token of state.tokens) {
      if (token.type === "footnote_reference_open") {
        const meta = token.meta as unknown as DefinitionMeta;
        meta.label = fold(meta.label);
        if (seen.has(meta.label)) {
          open.push({ outer: into, own: null });
          if (into === flow) into = null;
        } else {
          seen.add(meta.label);
          const own = [token];
          open.push({ outer: into, own });
          into = own;
        }
      } else if (token.type === "footnote_reference_close") {
        const definition = open.pop()!;
        if (definition.own !== null) {
          definition.own.push(token);
          for (const held of definition.own) definitions.push(held);
        }
        into = definition.outer;
      } else {
        into?.push(token);
      }
    }
    for (const token of definitions) flow.push(token);
    state.tokens = flow;
  };
}

/** Before the footnote list is built: each footnote under its folded label. */
function foldedLabels(fold: Fold): (state: StateCore) => void {
  return (state) => {
    const footnotes = (state.env as FootnoteEnv).footnotes;
    if (footnotes === undefined) return;
    for (const footnote of footnotes.list ?? []) if (footnote.label !== undefined) footnote.label = fold(footnote.label);
  };
}

/** Makes the footnote plug-in's rules (when it is in use) match labels as link labels are matched. */
export function footnoteLabelsAsLinkLabels(md: MarkdownIt): void {
  const fold: Fold = md.utils.normalizeReference;
  const rules = (md.block.ruler as unknown as { __rules__: { name: string; fn: BlockRule; alt: string[] }[] }).__rules__;
  const definitions = rules.find((rule) => rule.name === "footnote_def");
  if (definitions === undefined) return;
  md.block.ruler.at("footnote_def", foldingDefinitions(definitions.fn, fold), { alt: definitions.alt });
  md.core.ruler.before("inline", "footnote_first_definitions", firstDefinitions(fold));
  md.core.ruler.before("footnote_tail", "footnote_labels", foldedLabels(fold));
}
