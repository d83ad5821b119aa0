// The answer's Markdown rules in cases of their own: task items, raw HTML as its literal text,
// footnote labels, nesting of footnote definitions, the inline allowance of a run, link texts
// as written, and runs shown as plain text.
import "../../test-support/slow-machine";
import { cleanup, render, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import { AnswerMarkdown } from "../answer-markdown";
import { clusterCutBefore } from "../grapheme-cut";
import { drawn } from "./drawn-form";

afterEach(cleanup);

/** "Text[^a]." with the definition "first" of its footnote. */
const firstFootnote = "<div><p>Text<sup>1</sup>.</p><section><h2>Fußnoten</h2><ol><li><p>first<span> ↩</span></p></li></ol></section></div>";

describe("drawn as the rules have it", () => {
  test.each([
    // Task items: the marker belongs to the item's text as a whole.
    ["a task item that begins with strong emphasis", "- [ ] **Schritt 1** installieren", "<div><ul><li><input></input> <strong>Schritt 1</strong> installieren</li></ul></div>"],
    ["a task item that is code", "- [x] `npm ci`", '<div><ul><li><input checked=""></input> <code>npm ci</code></li></ul></div>'],
    [
      "a task item that begins with a link",
      "- [ ] [Anleitung](https://example.com/a)",
      '<div><ul><li><input></input> <span title="https://example.com/a">Anleitung (https://example.com/a)</span></li></ul></div>',
    ],
    ["a task marker that is also a defined label", "- [x] fertig\n\n[x]: /u", '<div><ul><li><input checked=""></input> fertig</li></ul></div>'],
    // Raw HTML: each piece as its literal text, no Markdown applied inside it.
    ["an HTML block", "<div>\n*a*\n</div>", "<div><p>&lt;div&gt;\n*a*\n&lt;/div&gt;</p></div>"],
    ["an HTML block ends at a blank line", "<div>\n*a*\n\n*b*", "<div><p>&lt;div&gt;\n*a*</p><p><em>b</em></p></div>"],
    ["a <pre> block goes on over blank lines", "<pre>\n**a**\n\n**b**\n</pre>\nc", "<div><p>&lt;pre&gt;\n**a**\n\n**b**\n&lt;/pre&gt;</p><p>c</p></div>"],
    ["a comment block", "<!-- *x* -->", "<div><p>&lt;!-- *x* --&gt;</p></div>"],
    ["an inline tag with an attribute", 'a <span title="*x*">b</span>', '<div><p>a &lt;span title="*x*"&gt;b&lt;/span&gt;</p></div>'],
    [
      "an inline comment, processing instruction, declaration and CDATA",
      "a <!-- *x* --> b <?php *y* ?> c <!DOCTYPE *z*> d <![CDATA[ *w* ]]> e",
      "<div><p>a &lt;!-- *x* --&gt; b &lt;?php *y* ?&gt; c &lt;!DOCTYPE *z*&gt; d &lt;![CDATA[ *w* ]]&gt; e</p></div>",
    ],
    ["entities and backslashes inside a tag", 'a <b title="&amp; \\*"> c', '<div><p>a &lt;b title="&amp;amp; \\*"&gt; c</p></div>'],
    [
      "a bare address between <a> and </a>",
      '<a title="*x*">www.example.com</a>',
      '<div><p>&lt;a title="*x*"&gt;<span title="http://www.example.com">www.example.com (http://www.example.com)</span>&lt;/a&gt;</p></div>',
    ],
    // Footnote labels are matched as link labels are: letter case folded, white space collapsed.
    [
      "a footnote label in other letter cases",
      "Text[^Note] und[^NOTE]\n\n[^note]: Erklärt.",
      "<div><p>Text<sup>1</sup> und<sup>1</sup></p><section><h2>Fußnoten</h2><ol><li><p>Erklärt.<span> ↩</span><span> ↩</span></p></li></ol></section></div>",
    ],
    ["a footnote label with ß written as SS", "Text[^STRASSE]\n\n[^straße]: x", "<div><p>Text<sup>1</sup></p><section><h2>Fußnoten</h2><ol><li><p>x<span> ↩</span></p></li></ol></section></div>"],
    ["a footnote label with its white space collapsed", "Text[^A\t\tb]\n\n[^a\tB]: x", "<div><p>Text<sup>1</sup></p><section><h2>Fußnoten</h2><ol><li><p>x<span> ↩</span></p></li></ol></section></div>"],
    // The first definition of a label is in force, as for links; a later one draws nothing, nor do the uses in it.
    ["two footnote definitions of one label", "Text[^a].\n\n[^a]: first\n\n[^a]: second", firstFootnote],
    ["two footnote definitions whose labels differ in letter case", "Text[^a].\n\n[^a]: first\n\n[^A]: second", firstFootnote],
    ["a later footnote definition that uses another footnote", "Text[^a].\n\n[^a]: first\n\n[^A]: second[^b]\n\n[^b]: third", firstFootnote],
    // Link texts as the answer wrote them.
    ["an autolink with %-escapes", "<https://example.com/%C3%A4>", '<div><p><span title="https://example.com/%C3%A4">https://example.com/%C3%A4</span></p></div>'],
    [
      "a bare address with a punycode host",
      "Siehe https://xn--bcher-kva.example/ heute",
      '<div><p>Siehe <span title="https://xn--bcher-kva.example/">https://xn--bcher-kva.example/</span> heute</p></div>',
    ],
    [
      "a bare www. address with %-escapes",
      "www.example.com/a%20b",
      '<div><p><span title="http://www.example.com/a%20b">www.example.com/a%20b (http://www.example.com/a%20b)</span></p></div>',
    ],
  ])("%s", (_name, markdown, expected) => {
    expect(drawn(markdown)).toBe(expected);
  });
});

let segmenter: Intl.Segmenter | null = null;

/** How many text nodes below `root` start inside a grapheme cluster of the whole text. */
function cutsInsideClusters(root: Element): number {
  const starts: number[] = [];
  let text = "";
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    starts.push(text.length);
    text += node.textContent;
  }
  segmenter ??= new Intl.Segmenter(undefined, { granularity: "grapheme" });
  const boundaries = new Set([...segmenter.segment(text)].map((segment) => segment.index));
  boundaries.add(text.length);
  return starts.filter((start) => !boundaries.has(start)).length;
}

/** About `count` characters of ordinary sentences. */
function prose(count: number): string {
  const sentences = ["Das Ergebnis zeigt einen kleinen Unterschied.", "Er liegt zwischen beiden Messungen!", "Ist das wichtig?"];
  let text = "";
  for (let i = 0; text.length < count; i++) text += sentences[i % sentences.length] + " ";
  return text.trimEnd();
}

/** Checks of a drawn answer: the answer's element and its text. */
type Check = (answer: HTMLElement, text: string) => void;

/** The blocks a run shown as plain text is drawn in, each with its pieces inline. */
function plainBlocks(answer: HTMLElement): Element[] {
  const blocks = [...answer.querySelector("p")!.children];
  for (const block of blocks) {
    expect(block).toHaveClass("block");
    expect(block.querySelectorAll(".block")).toHaveLength(0);
  }
  return blocks;
}

/** All of the text is drawn, and no piece of it starts inside a character. */
const noCutInsideCluster: Check = (answer, text) => {
  expect(answer.textContent).toBe(text);
  expect(cutsInsideClusters(answer)).toBe(0);
};

const nestedFootnotes = "[^a]: ".repeat(300) + "innen\n\nDanach.";
const mixedContainers = ("> - " + "[^a]: ".repeat(10)).repeat(20) + "innen\n\nDanach.";
const busyAfterPicture = "![x](y) " + "]".repeat(8000) + " *b*";

describe("what the rules keep of hostile and long texts", () => {
  test.each<[string, string, Check]>([
    [
      "nested footnote definitions lose nothing after them",
      nestedFootnotes,
      (answer) => {
        expect(answer.textContent).toContain("innen");
        expect(answer.textContent).toContain("Danach.");
      },
    ],
    [
      "quotes, lists and footnote definitions nested in turn lose nothing",
      mixedContainers,
      (answer) => {
        expect(answer.textContent).toContain("innen");
        expect(answer.textContent).toContain("Danach.");
      },
    ],
    [
      "a picture does not give a run a new allowance",
      busyAfterPicture,
      (answer) => {
        expect(answer.querySelector("em")).toBeNull();
        expect(answer.textContent).toBe(busyAfterPicture);
      },
    ],
    [
      "a long paragraph of prose shown as plain text breaks lines only at sentence ends and between words",
      prose(20_000),
      (answer, text) => {
        expect(answer.textContent).toBe(text);
        const blocks = plainBlocks(answer);
        expect(blocks.length).toBeGreaterThanOrEqual(5);
        expect(blocks.length).toBeLessThanOrEqual(10);
        for (const block of blocks.slice(0, -1)) expect(block.textContent).toMatch(/[.!?] $/);
        const breaks = [...answer.querySelectorAll("wbr")];
        expect(breaks.length).toBeGreaterThan(50);
        for (const offered of breaks) expect(offered.previousSibling?.textContent).toMatch(/ $/);
      },
    ],
    [
      "a long run shown as plain text keeps its lines",
      Array.from({ length: 100 }, (_, i) => `Zeile ${i} ` + "w ".repeat(200)).join("\n"),
      (answer) => expect(plainBlocks(answer).map((block) => block.textContent!.slice(0, 9))).toEqual(Array.from({ length: 100 }, (_, i) => `Zeile ${i} w`.slice(0, 9))),
    ],
    [
      "a long HTML block is its text, in lines",
      "<!--\n" + ("*a* " + "w ".repeat(30) + "\n").repeat(200),
      (answer) => {
        const block = answer.querySelector('[data-slot="answer-html"]')!;
        expect(block.children).toHaveLength(201);
        expect(block.textContent!.split("*a* w").length - 1).toBe(200);
      },
    ],
    [
      "a long HTML block keeps its blank lines",
      "<pre>\n" + ("x ".repeat(30) + "\n\n").repeat(80) + "</pre>",
      (answer, text) => {
        const lines = [...answer.querySelector('[data-slot="answer-html"]')!.children];
        expect(lines).toHaveLength(text.split("\n").length);
        // A block without text takes no height: a blank line's holds its line break.
        for (const line of lines) expect(line.textContent).not.toBe("");
        expect(lines.map((line) => line.textContent!.replace(/\n$/, "")).join("\n")).toBe(text);
      },
    ],
    ["a long run of emoji is cut between them", "x" + "😀".repeat(9000), noCutInsideCluster],
    // Regional indicators pair up from where a run of them starts: a flag read from its second one is two halves.
    ["a long run of flags is cut between them", "xx" + "🇩🇪".repeat(9000), noCutInsideCluster],
    [
      "a long line of flags past the element bound is cut between them",
      "***\n".repeat(10_001) + "xx" + "🇩🇪".repeat(3000),
      (answer, text) => {
        const plain = answer.querySelector('[data-slot="answer-plain"]');
        expect(plain).not.toBeNull();
        expect(plain!.textContent).toBe("***\n" + text.slice(text.indexOf("xx")));
        expect(cutsInsideClusters(plain!)).toBe(0);
      },
    ],
    ["a long run of letters with combining marks is cut between letters", "x" + "e\u0301".repeat(9000), noCutInsideCluster],
    ["a long run of joined emoji is cut between them", "x" + "👨‍👩‍👧".repeat(3000), noCutInsideCluster],
    ["a long word of letters with combining marks", "Ein x" + "e\u0301".repeat(200) + " Wort", noCutInsideCluster],
  ])("%s", async (_name, text, check) => {
    const { container } = render(<AnswerMarkdown text={text} />);
    const answer = container.querySelector<HTMLElement>('[data-slot="answer-markdown"]')!;
    // A long text is drawn in parts: the check holds once the last is drawn.
    await waitFor(() => check(answer, text));
  });
});

describe("a cut between clusters", () => {
  const texts = [
    "ab\r\ncd",
    "e\u0301\u0302x".repeat(5),
    "😀👍🏽❤️1️⃣".repeat(3),
    "👨‍👩‍👧👩‍💻".repeat(3),
    "🇩🇪🇫🇷🇮🇹".repeat(3) + "x🇩🇪",
    "\u1100\u1161\u11a8각\u1100".repeat(3),
    "क्षत्रिय नमस्ते",
    "กำ ลำ",
    "\u0600123 x",
  ];
  test.each(texts)("%j: at or before the place, never inside a cluster", (text) => {
    const segmenter = new Intl.Segmenter(undefined, { granularity: "grapheme" });
    const boundaries = new Set([...segmenter.segment(text)].map((segment) => segment.index));
    for (let at = 1; at < text.length; at++) {
      const cut = clusterCutBefore(text, 0, at);
      expect(cut, `at ${at}`).toBeLessThanOrEqual(at);
      expect(boundaries.has(cut), `at ${at}: ${cut}`).toBe(true);
      // Exactly there when that is a place between clusters (after a mark in an Indic script,
      // where conjuncts may join, an earlier place may be taken).
      if (boundaries.has(at) && !/[\u0900-\u0dff]/.test(text)) expect(cut).toBe(at);
    }
  });
});
