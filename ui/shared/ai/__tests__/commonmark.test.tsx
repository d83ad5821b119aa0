// The answer's Markdown against the examples that CommonMark publishes with its rules. Each example's
// HTML is brought into the form the answer draws (links as inline text with their address,
// pictures as "[Bild: …]") and compared with what AnswerMarkdown draws. The examples drawn
// otherwise are listed below with their reason; the test fails when one of them is drawn as
// CommonMark has it, so the list stays true.
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import commonMark from "commonmark-spec";
import { AnswerMarkdown } from "../answer-markdown";
import { filterAddress } from "../address-filter";

afterEach(cleanup);

const rawHtml = "raw HTML is shown as its literal text";
const bareAddress = "a bare address in the text is a link (autolink extension)";

/** The examples drawn otherwise than CommonMark's HTML, by number, with the reason. */
const drawnOtherwise = new Map<number, string>([
  ...[21, 31, 201, 308, 309, 344, 475, 476, 477, 491, 494, 524, 536, 642, 643].map((n) => [n, rawHtml] as const),
  // The sections on HTML blocks and on raw HTML.
  ...[148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167].map((n) => [n, rawHtml] as const),
  ...[169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191].map((n) => [n, rawHtml] as const),
  ...[613, 614, 615, 616, 617, 623, 625, 626, 627, 628, 629, 630, 631].map((n) => [n, rawHtml] as const),
  ...[602, 608, 611, 612].map((n) => [n, bareAddress] as const),
]);

const examples = commonMark.tests.map((example) => ({
  ...example,
  markdown: example.markdown.replaceAll("→", "\t"),
  html: example.html.replaceAll("→", "\t"),
}));

const containers = new Set(["DIV", "UL", "OL", "LI", "BLOCKQUOTE", "TABLE", "THEAD", "TBODY", "TR", "SECTION"]);

/** CommonMark's HTML as the answer draws it: links and pictures become text. */
function asDrawn(html: string): HTMLElement {
  const root = document.createElement("div");
  root.innerHTML = html;
  for (const picture of [...root.querySelectorAll("img")].reverse()) {
    const alt = picture.getAttribute("alt") ?? "";
    const text = document.createElement("span");
    text.textContent = alt ? `[Bild: ${alt}]` : "[Bild]";
    picture.replaceWith(text);
  }
  root.normalize();
  for (const link of [...root.querySelectorAll("a")].reverse()) {
    const address = filterAddress(link.getAttribute("href") ?? "");
    const span = document.createElement("span");
    if (address !== "") span.setAttribute("title", address);
    span.append(...link.childNodes);
    if (address !== "" && address !== span.textContent) span.append(` (${address})`);
    link.replaceWith(span);
  }
  root.normalize();
  return root;
}

/** Tags, texts and the attributes that matter, with the line breaks between blocks left out. */
function canonical(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) {
    let text = node.textContent ?? "";
    // CommonMark's HTML breaks its source line after a <br />.
    if (node.previousSibling?.nodeName === "BR") text = text.replace(/^\n/, "");
    return containers.has(node.parentElement?.tagName ?? "") ? text.replace(/^\n+|\n+$/g, "") : text;
  }
  if (!(node instanceof Element)) return "";
  const attributes = ["start", "title", "checked", "align"]
    .filter((name) => node.hasAttribute(name))
    .map((name) => ` ${name}="${node.getAttribute(name)}"`)
    .join("");
  const inner = [...node.childNodes].map(canonical).join("");
  return `<${node.tagName.toLowerCase()}${attributes}>${inner}</${node.tagName.toLowerCase()}>`;
}

function drawn(markdown: string): string {
  const { container } = render(<AnswerMarkdown text={markdown} />);
  const answer = container.querySelector('[data-slot="answer-markdown"]')!;
  const root = document.createElement("div");
  root.append(...[...answer.childNodes].map((node) => node.cloneNode(true)));
  root.normalize();
  return canonical(root);
}

describe("CommonMark examples", () => {
  test.each(examples.map((example) => [example.number, example.section, example] as const))("example %i (%s)", (number, _section, example) => {
    const expected = canonical(asDrawn(example.html));
    const actual = drawn(example.markdown);
    const reason = drawnOtherwise.get(number);
    if (reason === undefined) expect(actual, JSON.stringify(example.markdown)).toBe(expected);
    else expect(actual, `listed as drawn otherwise (${reason}), but drawn as specified`).not.toBe(expected);
  });
});

describe("the common extensions", () => {
  test.each([
    [
      "a table with aligned columns",
      "| a | b | c |\n|:--|--:|:-:|\n| 1 | `\\|` | x |\n| 2 |",
      "<div><table><thead><tr><th align=\"left\">a</th><th align=\"right\">b</th><th align=\"center\">c</th></tr></thead>" +
        "<tbody><tr><td align=\"left\">1</td><td align=\"right\"><code>|</code></td><td align=\"center\">x</td></tr>" +
        "<tr><td align=\"left\">2</td><td align=\"right\"></td><td align=\"center\"></td></tr></tbody></table></div>",
    ],
    ["strikethrough", "~~alt~~ neu", "<div><p><del>alt</del> neu</p></div>"],
    [
      "a task list",
      "- [x] erledigt\n- [ ] offen\n- [y] keine Aufgabe",
      "<div><ul><li><input checked=\"\"></input> erledigt</li><li><input></input> offen</li><li>[y] keine Aufgabe</li></ul></div>",
    ],
    [
      "bare addresses",
      "Siehe www.example.com/a, https://x.example/b?c=d. und post@example.org; example.com nicht.",
      "<div><p>Siehe <span title=\"http://www.example.com/a\">www.example.com/a (http://www.example.com/a)</span>, " +
        "<span title=\"https://x.example/b?c=d\">https://x.example/b?c=d</span>. und " +
        "<span title=\"mailto:post@example.org\">post@example.org (mailto:post@example.org)</span>; example.com nicht.</p></div>",
    ],
    [
      "footnotes",
      "Satz[^a] und noch einer[^b].\n\n[^b]: Zwei.\n[^a]: Eins.",
      "<div><p>Satz<sup>1</sup> und noch einer<sup>2</sup>.</p><section><h2>Fußnoten</h2><ol><li><p>Eins.<span> ↩</span></p></li>" +
        "<li><p>Zwei.<span> ↩</span></p></li></ol></section></div>",
    ],
  ])("%s", (_name, markdown, expected) => {
    expect(drawn(markdown)).toBe(expected);
  });
});
