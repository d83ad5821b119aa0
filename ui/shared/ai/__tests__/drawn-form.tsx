// A drawn answer in a canonical text form for the Markdown tests: tags, escaped texts and the
// attributes that matter, with the line breaks between blocks left out. A literal "<del>" in
// the text and a real strikethrough differ in this form.
import { render } from "@testing-library/react";
import { AnswerMarkdown } from "../answer-markdown";

const containers = new Set(["DIV", "UL", "OL", "LI", "BLOCKQUOTE", "TABLE", "THEAD", "TBODY", "TR", "SECTION"]);

function escaped(text: string): string {
  return text.replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll(">", "&gt;");
}

export function canonical(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) {
    let text = node.textContent ?? "";
    // CommonMark's HTML breaks its source line after a <br />.
    if (node.previousSibling?.nodeName === "BR") text = text.replace(/^\n/, "");
    return escaped(containers.has(node.parentElement?.tagName ?? "") ? text.replace(/^\n+|\n+$/g, "") : text);
  }
  if (!(node instanceof Element)) return "";
  const attributes = ["start", "title", "checked", "align"]
    .filter((name) => node.hasAttribute(name))
    .map((name) => ` ${name}="${escaped(node.getAttribute(name)!).replaceAll('"', "&quot;")}"`)
    .join("");
  const inner = [...node.childNodes].map(canonical).join("");
  return `<${node.tagName.toLowerCase()}${attributes}>${inner}</${node.tagName.toLowerCase()}>`;
}

/** The answer's blocks as drawn, in order: the elements of its groups, or the nodes of an element that holds blocks. */
export function drawnBlocks(answer: Element): Node[] {
  return [...answer.childNodes].flatMap((node) =>
    node instanceof Element && node.getAttribute("data-slot") === "answer-group" ? [...node.childNodes] : [node],
  );
}

/** The canonical form of what AnswerMarkdown draws for `markdown` (read at once). */
export function drawn(markdown: string): string {
  const { container, unmount } = render(<AnswerMarkdown text={markdown} />);
  const answer = container.querySelector('[data-slot="answer-markdown"]')!;
  const root = document.createElement("div");
  root.append(...drawnBlocks(answer).map((node) => node.cloneNode(true)));
  root.normalize();
  unmount();
  return canonical(root);
}
