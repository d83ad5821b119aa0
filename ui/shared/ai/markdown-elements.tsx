// The elements of an answer's Markdown tokens. Nothing drawn can run, navigate or fetch: a
// link is inline text with its address as tooltip (see AnswerLink), a picture is the text
// "[Bild: …]", and no `a` or `img` element is made. The tree is at most `maxElementDepth`
// elements deep: the content of anything nested deeper (emphasis in emphasis in …) is drawn
// inside the deepest element, its text kept. The tokens are walked without recursion, so no
// shape of text can exhaust the stack.
import { createElement, Fragment, useContext, type ReactElement, type ReactNode } from "react";
import type { Token } from "markdown-it";
import { filterAddress } from "./address-filter";
import { codeBlock } from "./code-lines";
import { clusterCutBefore, codePointCut } from "./grapheme-cut";
import { SourceUrls } from "./source-urls";

/** Elements nest at most this deep within an answer. */
export const maxElementDepth = 48;

interface LinkProps {
  address: string;
  text: string;
  children?: ReactNode;
}

/** True when a link shows its address behind its text. */
function showsAddress(address: string, text: string, sourceUrls: ReadonlySet<string>): boolean {
  return address !== "" && address !== text && !sourceUrls.has(address);
}

/** A link that is never clickable: dotted underline, the address as tooltip and behind the text. */
function AnswerLink({ address, text, children }: LinkProps) {
  const sourceUrls = useContext(SourceUrls);
  return (
    <span data-slot="answer-link" title={address === "" ? undefined : address} className="underline decoration-dotted underline-offset-2">
      {children}
      {showsAddress(address, text, sourceUrls) ? ` (${address})` : null}
    </span>
  );
}

/** The address behind a link's text when the link itself was nested too deep to be drawn. */
function LinkSuffix({ address, text }: LinkProps) {
  const sourceUrls = useContext(SourceUrls);
  return showsAddress(address, text, sourceUrls) ? ` (${address})` : null;
}

/** The plain text of inline tokens, as a picture's alternative text reads. */
function plainText(tokens: readonly Token[] | null): string {
  let text = "";
  for (const token of tokens ?? []) {
    if (token.type === "text" || token.type === "code_inline" || token.type === "html_text") text += token.content;
    else if (token.type === "softbreak" || token.type === "hardbreak") text += "\n";
    else if (token.type === "image") text += plainText(token.children);
  }
  return text;
}

/** The longest run of characters without a blank that is drawn without an offered line break. */
const unbreakableChars = 64;

/**
 * The text with a line break offered (`wbr`) in each run of more than `unbreakableChars`
 * characters without a blank: the engine takes very long to wrap a long word.
 */
export function breakable(text: string, key: string): ReactNode {
  if (text.length <= unbreakableChars) return text;
  const parts: ReactNode[] = [];
  let from = 0;
  let run = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code === 0x20 || code === 0x0a || code === 0x09) {
      run = 0;
    } else if (++run > unbreakableChars) {
      // Between two clusters; within one as long as the run only when it is a single cluster.
      const cut = clusterCutBefore(text, from, i);
      if (cut > from) {
        parts.push(text.slice(from, cut), <wbr key={parts.length} />);
        from = cut;
        run = i - cut + 1;
      } else if (codePointCut(text, i) === i) {
        parts.push(text.slice(from, i), <wbr key={parts.length} />);
        from = i;
        run = 1;
      }
    }
  }
  if (parts.length === 0) return text;
  parts.push(text.slice(from));
  return <Fragment key={key}>{parts}</Fragment>;
}

type Build = (key: string, children: ReactNode[]) => ReactElement;

interface Frame {
  /** Where the content goes: the frame's own list, or its parent's when it draws no element. */
  children: ReactNode[];
  build: Build | null;
  /** Set for links: their address and the text read so far. */
  link?: { address: string; text: string };
}

function element(tag: string, props: Record<string, unknown> = {}): Build {
  return (key, children) => createElement(tag, { ...props, key }, ...children);
}

const footnoteLabel = "Fußnoten";

/** What the reader notes on a task list item and on a footnote's reference or back link. */
interface TaskMeta {
  task?: "open" | "done";
}
interface FootnoteMeta {
  id: number;
  subId: number;
}

/** The element a token opens, or null when it draws none (a tight list's paragraphs). */
function opening(token: Token): Build | null {
  switch (token.type) {
    case "paragraph_open":
      return token.hidden ? null : element("p");
    case "bullet_list_open":
      return element("ul", token.meta?.tasks ? { className: "contains-task-list" } : {});
    case "ordered_list_open": {
      const start = token.attrGet("start");
      return element("ol", start === null ? {} : { start: Number(start) });
    }
    case "list_item_open":
      if ((token.meta as TaskMeta | null)?.task === undefined) return element("li");
      return (key, children) => (
        <li key={key} className="task-list-item">
          <input type="checkbox" disabled readOnly checked={(token.meta as TaskMeta).task === "done"} /> {children}
        </li>
      );
    case "th_open":
    case "td_open": {
      const align = /text-align:(left|center|right)/.exec(String(token.attrGet("style") ?? ""))?.[1];
      return element(token.tag, align === undefined ? {} : { align });
    }
    case "s_open":
      return element("del");
    case "footnote_block_open":
      return (key, children) => (
        <section key={key} className="footnotes" aria-label={footnoteLabel}>
          <h2 className="sr-only">{footnoteLabel}</h2>
          <ol>{children}</ol>
        </section>
      );
    case "footnote_open":
      return element("li");
    case "html_block_open":
      return element("p", { "data-slot": "answer-html", className: "whitespace-pre-wrap" });
    case "plain_block_open":
      return element("span", { className: "block" });
    default:
      return element(token.tag);
  }
}

/** What a token that opens and closes nothing draws. */
function leaf(token: Token, key: string): ReactNode {
  switch (token.type) {
    case "text":
    case "html_text":
      return breakable(token.content, key);
    case "html_block":
      // Raw HTML as the answer wrote it, its lines kept.
      return (
        <p key={key} data-slot="answer-html" className="whitespace-pre-wrap">
          {breakable(token.content.replace(/\n$/, ""), key)}
        </p>
      );
    case "softbreak":
      return "\n";
    case "hardbreak":
      return <br key={key} />;
    case "wbr":
      return <wbr key={key} />;
    case "code_inline":
      return <code key={key}>{breakable(token.content, key)}</code>;
    case "code_block":
    case "fence":
      return codeBlock(token.content, key);
    case "hr":
      return <hr key={key} />;
    case "image": {
      const alt = plainText(token.children);
      return (
        <span key={key} data-slot="answer-picture">
          {alt ? `[Bild: ${alt}]` : "[Bild]"}
        </span>
      );
    }
    case "footnote_ref":
      return (
        <sup key={key} data-slot="footnote-ref">
          {(token.meta as unknown as FootnoteMeta).id + 1}
        </sup>
      );
    case "footnote_anchor": {
      const { id, subId } = token.meta as unknown as FootnoteMeta;
      const reference = subId > 0 ? `${id + 1}-${subId + 1}` : `${id + 1}`;
      return (
        <span key={key} data-slot="footnote-back" aria-label={`Zurück zu Verweis ${reference}`}>
          {" ↩"}
        </span>
      );
    }
    default:
      return token.content || null;
  }
}

/** The text a link's own text grows by, for the check of its address against it. */
function linkText(token: Token): string {
  return token.type === "text" || token.type === "code_inline" || token.type === "html_text" ? token.content : token.type === "softbreak" ? "\n" : "";
}

/**
 * The elements of a sequence of block tokens (each `inline` token with its children); their
 * keys start with `keyPrefix`.
 */
export function markdownElements(tokens: readonly Token[], keyPrefix = ""): ReactNode[] {
  const top: Frame = { children: [], build: null };
  const stack: Frame[] = [top];
  let depth = 0;
  let link: Frame | null = null;
  const walk = (list: readonly Token[]) => {
    for (const token of list) {
      const frame = stack[stack.length - 1]!;
      if (token.nesting === 1) {
        const target = token.type === "link_open" ? { address: filterAddress(String(token.attrGet("href") ?? "")), text: "" } : undefined;
        let build: Build | null = null;
        if (depth < maxElementDepth) {
          build =
            target === undefined
              ? opening(token)
              : (key, children) => (
                  <AnswerLink key={key} address={target.address} text={target.text}>
                    {children}
                  </AnswerLink>
                );
        }
        const next: Frame = { children: build === null ? frame.children : [], build, link: target };
        if (target !== undefined) link = next;
        if (next.build !== null) depth++;
        stack.push(next);
      } else if (token.nesting === -1) {
        if (stack.length === 1) continue;
        const closed = stack.pop()!;
        const parent = stack[stack.length - 1]!;
        if (closed.build !== null) {
          depth--;
          parent.children.push(closed.build(keyPrefix + parent.children.length, closed.children));
        } else if (closed.link !== undefined) {
          parent.children.push(<LinkSuffix key={keyPrefix + parent.children.length} address={closed.link.address} text={closed.link.text} />);
        }
        if (closed === link) link = null;
      } else if (token.type === "inline") {
        walk(token.children ?? []);
      } else {
        if (link !== null) link.link!.text += linkText(token);
        const node = leaf(token, keyPrefix + frame.children.length);
        if (node !== null) frame.children.push(node);
      }
    }
  };
  walk(tokens);
  // Whatever the tokens left open is drawn as it stands.
  while (stack.length > 1) {
    const closed = stack.pop()!;
    const parent = stack[stack.length - 1]!;
    if (closed.build !== null) parent.children.push(closed.build(keyPrefix + parent.children.length, closed.children));
  }
  return top.children;
}
