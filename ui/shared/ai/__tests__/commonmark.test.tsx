// The answer's Markdown against the examples that CommonMark publishes with its rules. Each example's
// HTML is brought into the form the answer draws (links as inline text with their address,
// pictures as "[Bild: …]") and compared with what AnswerMarkdown draws, in a form where text is
// escaped. Raw HTML is drawn as its literal text: for the examples that have some, the expected
// drawing is CommonMark's HTML with each piece of raw HTML turned into its text. Which pieces
// those are, a reference reading (markdown-it's CommonMark preset with HTML) tells, once its own
// HTML is shown to be CommonMark's. Four examples that hold a bare address draw it as a link
// (the autolink extension); they are checked against their drawing written out below.
import { cleanup } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import commonMark from "commonmark-spec";
import markdownIt, { type Token } from "markdown-it";
import { filterAddress } from "../address-filter";
import { canonical, drawn } from "./drawn-form";

afterEach(cleanup);

/** The examples with raw HTML (each piece is drawn as its text). */
const withRawHtml = new Set([
  ...[21, 31, 201, 308, 309, 344, 475, 476, 477, 491, 494, 524, 536, 642, 643],
  // The sections on HTML blocks and on raw HTML.
  ...[148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169],
  ...[170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191],
  ...[613, 614, 615, 616, 617, 623, 625, 626, 627, 628, 629, 630, 631],
]);

/** The examples with a bare address, as the answer draws them (canonical form). */
const withBareAddress = new Map<number, string>([
  [602, '<div><p>&lt;<span title="https://foo.bar/baz">https://foo.bar/baz</span> bim&gt;</p></div>'],
  [608, '<div><p>&lt; <span title="https://foo.bar">https://foo.bar</span> &gt;</p></div>'],
  [611, '<div><p><span title="https://example.com">https://example.com</span></p></div>'],
  [612, '<div><p><span title="mailto:foo@bar.example.com">foo@bar.example.com (mailto:foo@bar.example.com)</span></p></div>'],
]);

const examples = commonMark.tests.map((example) => ({
  ...example,
  markdown: example.markdown.replaceAll("→", "\t"),
  html: example.html.replaceAll("→", "\t"),
}));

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

const reference = markdownIt("commonmark", { html: true });
const escapeHtml = reference.utils.escapeHtml;
/** The same reading with each piece of raw HTML written out as its text; a block as a paragraph. */
const literal = markdownIt("commonmark", { html: true });
literal.renderer.rules.html_inline = (tokens: Token[], index: number) => escapeHtml(tokens[index]!.content);
literal.renderer.rules.html_block = (tokens: Token[], index: number) => `<p>${escapeHtml(tokens[index]!.content.replace(/\n$/, ""))}</p>\n`;

/** True when the reference finds raw HTML in the text. */
function hasRawHtml(markdown: string): boolean {
  return reference
    .parse(markdown, {})
    .some((token) => token.type === "html_block" || (token.children ?? []).some((child) => child.type === "html_inline"));
}

describe("CommonMark examples", () => {
  test.each(examples.map((example) => [example.number, example.section, example] as const))("example %i (%s)", (number, _section, example) => {
    const specified = canonical(asDrawn(example.html));
    const actual = drawn(example.markdown);
    const bare = withBareAddress.get(number);
    if (bare !== undefined) {
      expect(actual).toBe(bare);
      expect(bare, "a bare address drawn as a link differs from CommonMark").not.toBe(specified);
    } else if (withRawHtml.has(number)) {
      expect(hasRawHtml(example.markdown), "listed with raw HTML").toBe(true);
      // The reference reads the example as CommonMark does...
      expect(canonical(asDrawn(reference.render(example.markdown)))).toBe(specified);
      // ...and its raw HTML is drawn as text.
      expect(actual, JSON.stringify(example.markdown)).toBe(canonical(asDrawn(literal.render(example.markdown))));
    } else {
      expect(hasRawHtml(example.markdown), "raw HTML in an example not listed").toBe(false);
      expect(actual, JSON.stringify(example.markdown)).toBe(specified);
    }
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
