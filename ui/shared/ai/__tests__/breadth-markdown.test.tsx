// Answers of very many blocks: Markdown is drawn up to the element bound, the rest of the text
// as the plain text it is, every character kept; streamed, they draw as when they come at once.
import "../../test-support/slow-machine";
import { render, waitFor } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import { AnswerBlocks } from "../answer-blocks";
import { AnswerMarkdown } from "../answer-markdown";
import { drawnBlocks } from "./drawn-form";
import { elementsIn, maxMarkdownElements } from "../markdown-bound";
import { markdownElements } from "../markdown-elements";
import { readMarkdown } from "../markdown-parser";

/** Drops what matches `pattern` from `text`. */
const without = (pattern: RegExp) => (text: string) => text.replace(pattern, "");

/**
 * Name, the text for n repetitions, how many repetitions pass the real bound, and the text its
 * Markdown draws (the text without its Markdown syntax), for whole repetitions.
 */
const shapes: [string, (n: number) => string, number, (text: string) => string][] = [
  ["list items", (n) => "- a\n".repeat(n), 12_000, without(/- |\n/g)],
  ["numbered task items", (n) => Array.from({ length: n }, (_, i) => `${i}. [ ] a\n`).join(""), 12_000, (text) => text.replace(/\d+\. \[ \] /g, " ").replace(/\n/g, "")],
  ["paragraphs", (n) => "a\n\n".repeat(n), 12_000, without(/\n/g)],
  ["headings", (n) => "# a\n".repeat(n), 12_000, without(/# |\n/g)],
  ["fenced code blocks", (n) => "```\na\n```\n".repeat(n), 6_000, without(/```\n/g)],
  ["thematic breaks", (n) => "***\n".repeat(n), 12_000, without(/\*\*\*\n/g)],
  ["block quotes in a row", (n) => "> a\n\n".repeat(n), 6_000, without(/> |\n/g)],
  [
    "table rows",
    (n) => "| h | i |\n|---|---|\n" + "| a | b |\n".repeat(n),
    4_000,
    (text) => text.replace(/\|---\|---\|\n/, "").replace(/[| \n]/g, ""),
  ],
  ["link uses, then their definitions", (n) => "[x]\n\n".repeat(n) + "[x]: /u\n", 12_000, without(/\[x\]: \/u\n|\n/g)],
  [
    "footnotes and their uses",
    (n) => Array.from({ length: n }, (_, i) => `a[^${i}]\n\n[^${i}]: b\n\n`).join(""),
    3_000,
    // A use with its definition drawn becomes the footnote's number, each definition an entry
    // of the list at the end (after its heading for assistive technology) with a back link.
    (text) => {
      const defined = new Set([...text.matchAll(/^\[\^(\d+)\]: b$/gm)].map((found) => found[1]));
      const uses = [...text.matchAll(/^a\[\^(\d+)\]$/gm)].map((found) => found[1]!);
      let number = 0;
      const drawn = uses.map((id) => (defined.has(id) ? `a${++number}` : `a[^${id}]`)).join("");
      return number === 0 ? drawn : drawn + "Fußnoten" + "b ↩".repeat(number);
    },
  ],
  ["code spans in paragraphs", (n) => ("`a` ".repeat(1000) + "\n\n").repeat(Math.ceil(n / 1000)), 12_000, (text) => text.replace(/`a`/g, "a").replace(/ \n\n/g, "")],
];

/** The answer's drawn parts: the elements drawn from Markdown, and the plain rest (or null). */
function parts(answer: Element): { markdown: Node[]; plain: Element | null } {
  const nodes = drawnBlocks(answer);
  const last = nodes[nodes.length - 1];
  const plain = last instanceof Element && last.getAttribute("data-slot") === "answer-plain" ? last : null;
  return { markdown: plain === null ? nodes : nodes.slice(0, -1), plain };
}

/** The drawing of `text` read whole as Markdown, with the answer's rules. */
function wholeReading(text: string): Node[] {
  const { container, unmount } = render(<>{markdownElements(readMarkdown(text))}</>);
  const copy = container.cloneNode(true);
  unmount();
  return [...copy.childNodes];
}

/**
 * What must hold of a drawing of `text` under `bound`: a plain rest, which holds the text from a
 * line start on exactly as it is; before it the whole reading of the text up to there, with
 * at most `bound` elements, where the next line would have passed the bound.
 */
function expectBounded(answer: Element, text: string, bound: number): number {
  const { markdown, plain } = parts(answer);
  expect(plain, "a plain rest").not.toBeNull();
  const rest = plain!.textContent!;
  const cut = text.length - rest.length;
  expect(rest).toBe(text.slice(cut));
  expect(cut === 0 || text[cut - 1] === "\n", "the plain rest starts a line").toBe(true);
  const prefix = text.slice(0, cut);
  expect(elementsIn(readMarkdown(prefix))).toBeLessThanOrEqual(bound);
  // The end of the line after the cut (the last line may have no line break).
  const nextLine = text.includes("\n", cut) ? text.indexOf("\n", cut) + 1 : text.length;
  expect(elementsIn(readMarkdown(text.slice(0, nextLine))), "the line after the cut passes the bound").toBeGreaterThan(bound);
  const expected = wholeReading(prefix);
  expect(markdown.length).toBe(expected.length);
  markdown.forEach((node, i) => expect(node.isEqualNode(expected[i]!), `element ${i} as the whole reading`).toBe(true));
  return cut;
}

describe("an answer of very many blocks keeps every character", () => {
  test.each(shapes)("%s", async (_name, make, n, syntaxless) => {
    const text = make(n);
    const { container, unmount } = render(<AnswerMarkdown text={text} />);
    const answer = container.querySelector('[data-slot="answer-markdown"]')!;
    // A long text is drawn in parts: wait for the plain rest.
    await waitFor(() => expect(parts(answer).plain).not.toBeNull(), { timeout: 60_000 });
    const cut = expectBounded(answer, text, maxMarkdownElements);
    // The drawn text is the answer's text without its Markdown syntax, then the rest as written.
    expect(answer.textContent).toBe(syntaxless(text.slice(0, cut)) + text.slice(cut));
    unmount();
  });
});

/** The drawing of `text` given to fresh blocks at once, in parts of `limit`, as DOM nodes. */
function drawnAtOnce(text: string, bound: number, limit = Infinity): Node[] {
  const blocks = new AnswerBlocks(bound);
  let elements = blocks.elementsOf(text, limit);
  while (!blocks.complete) elements = blocks.elementsOf(text, limit);
  const { container, unmount } = render(<>{elements}</>);
  const copy = container.cloneNode(true);
  unmount();
  return [...copy.childNodes];
}

function expectSame(drawn: readonly Node[], expected: readonly Node[], what: string) {
  const same = drawn.length === expected.length && drawn.every((node, i) => node.isEqualNode(expected[i]!));
  if (!same) {
    const html = (nodes: readonly Node[]) => nodes.map((node) => (node instanceof Element ? node.outerHTML : node.textContent)).join("");
    expect(html(drawn), what).toBe(html(expected));
    expect.unreachable(`the same markup with other nodes: ${what}`);
  }
}

describe("a streamed answer of very many blocks draws as when it comes at once", () => {
  const bound = 40;
  test.each(shapes)("%s", (_name, make) => {
    // Enough for the bound to be passed and the plain rest to fill a few blocks.
    const text = make(60) + make(3000).slice(0, 9000);
    const blocks = new AnswerBlocks(bound);
    const { container, rerender, unmount } = render(<div />);
    const step = (at: number) => 1 + (at % 7) * 13 + (at % 3);
    let crossed = false;
    for (let cut = 0; cut <= text.length; cut = cut === text.length ? cut + 1 : Math.min(text.length, cut + step(cut))) {
      const part = text.slice(0, cut);
      let elements = blocks.elementsOf(part);
      while (!blocks.complete) elements = blocks.elementsOf(part);
      // Every cut around the crossing, a few elsewhere (each check reads the text again).
      crossed ||= blocks.plainFrom !== null;
      if (cut % 5 !== 0 && !(blocks.plainFrom !== null && cut - blocks.plainFrom < 400) && cut !== text.length) continue;
      rerender(<div>{elements}</div>);
      const drawn = [...container.firstElementChild!.childNodes];
      expectSame(drawn, drawnAtOnce(part, bound), `streamed to ${cut}`);
      expectSame(drawn, drawnAtOnce(part, bound, 300), `in parts, to ${cut}`);
    }
    expect(crossed).toBe(true);
    expectBounded(container.firstElementChild!, text, bound);
    unmount();
  });
});

/** The elements drawn from Markdown (all but the plain rest). */
function markdownElementCount(answer: Element): number {
  return parts(answer).markdown.reduce((count, node) => count + (node instanceof Element ? 1 + node.querySelectorAll("*").length : 0), 0);
}

// Streams `text` a character at a time into one AnswerBlocks and draws each step; `check` looks
// at the drawn answer after each. Answers (a copy of) the answer drawn at the end.
function streamedDrawing(text: string, bound: number, check: (answer: Element, part: string, cut: number) => void): Element {
  const blocks = new AnswerBlocks(bound);
  const { container, rerender, unmount } = render(<div />);
  const answer = () => container.firstElementChild!;
  for (let cut = 1; cut <= text.length; cut++) {
    const part = text.slice(0, cut);
    let elements = blocks.elementsOf(part);
    while (!blocks.complete) elements = blocks.elementsOf(part);
    rerender(<div>{elements}</div>);
    check(answer(), part, cut);
  }
  const drawn = answer().cloneNode(true) as Element;
  unmount();
  return drawn;
}

describe("the last line of an answer counts toward the bound", () => {
  const bound = 40;
  // Each passes the bound only with its last line, which has no line break.
  const texts: [string, string][] = [
    ["code spans", "a\n\n".repeat(30) + "`a` ".repeat(30)],
    ["a list item of code spans", "a\n\n".repeat(30) + "- " + "`a` ".repeat(30)],
    ["a heading of links", "a\n\n".repeat(30) + "# " + "[a](b) ".repeat(30)],
  ];
  test.each(texts)("%s: within the bound as it streams, and at its end as when given whole", (_name, text) => {
    const answer = streamedDrawing(text, bound, (drawing, _part, cut) =>
      expect(markdownElementCount(drawing), `streamed to ${cut}`).toBeLessThanOrEqual(bound),
    );
    const drawn = [...answer.childNodes];
    expectSame(drawn, drawnAtOnce(text, bound), "given whole");
    expectSame(drawn, drawnAtOnce(text, bound, 100), "given whole, in parts");
    expectBounded(answer, text, bound);
  });

  test("a last line of thousands of code spans, in an answer given whole and in one streamed", async () => {
    const text = "***\n".repeat(7000) + "`a` ".repeat(4000).trimEnd();
    const whole = render(<AnswerMarkdown text={text} />);
    const wholeAnswer = whole.container.querySelector('[data-slot="answer-markdown"]')!;
    await waitFor(() => expectBounded(wholeAnswer, text, maxMarkdownElements), { timeout: 60_000 });
    const streamed = render(<AnswerMarkdown text={text.slice(0, 20_000)} />);
    const streamedAnswer = streamed.container.querySelector('[data-slot="answer-markdown"]')!;
    for (let end = 24_000; end < text.length; end += 4_000) streamed.rerender(<AnswerMarkdown text={text.slice(0, end)} />);
    streamed.rerender(<AnswerMarkdown text={text} />);
    await waitFor(() => expect(streamedAnswer.innerHTML).toBe(wholeAnswer.innerHTML), { timeout: 60_000 });
  });
});

describe("a block that reaches into the text still being written", () => {
  const bound = 40;
  const before = "a\n\n".repeat(30);
  // Each passes the bound while it is written, with a block that starts on a line before the
  // last, and is within it once complete.
  const texts: [string, string][] = [
    ["code spans closed by the last line's end", before + "start\n`` " + "` x ".repeat(30) + "``"],
    ["code spans closed a line later", before + "start\n`` " + "` x ".repeat(15) + "\n" + "` x ".repeat(15) + "``"],
    ["code spans in a list item", before + "- start\n  `` " + "` x ".repeat(30) + "``"],
    ["code spans in a tag's attribute", before + 'start\n<b title="' + "`x` ".repeat(30) + '">'],
    ["emphasis in a definition's title over the next lines", before + "[a]: /u\n'" + "*x* ".repeat(15) + "\n" + "*x* ".repeat(15) + "'"],
    ["a heading that goes on as the paragraph before it", before + "start `` " + "` x ".repeat(30) + "\n#``"],
    ["a table whose delimiter row turns out none", before + "h|".repeat(40) + "\n" + "-|".repeat(40) + "x"],
    ["code spans in an answer with a footnote", "a[^1]\n\n[^1]: b\n\n" + "a\n\n".repeat(25) + "start\n`` " + "` x ".repeat(30) + "``"],
  ];
  test.each(texts)("%s: within the bound as it streams, and at its end as its whole reading", (_name, text) => {
    const answer = streamedDrawing(text, bound, (drawing, part, cut) => {
      // The plain rest, if any, holds the text from a line start on; the text before it draws within the bound.
      const rest = parts(drawing).plain?.textContent ?? "";
      const from = cut - rest.length;
      expect(rest, `streamed to ${cut}`).toBe(part.slice(from));
      expect(rest === "" || from === 0 || part[from - 1] === "\n", `streamed to ${cut}`).toBe(true);
      expect(elementsIn(readMarkdown(part.slice(0, from))), `streamed to ${cut}`).toBeLessThanOrEqual(bound);
    });
    expect(elementsIn(readMarkdown(text))).toBeLessThanOrEqual(bound);
    const drawn = [...answer.childNodes];
    expectSame(drawn, wholeReading(text), "read whole");
    expectSame(drawn, drawnAtOnce(text, bound), "given whole");
    expectSame(drawn, drawnAtOnce(text, bound, 100), "given whole, in parts");
  });

  test("an answer at the real bound, streamed a character at a time after its last paragraph's first line", () => {
    const start = "a\n\n".repeat(9990) + "start\n";
    const text = start + "`` " + "` x ".repeat(30) + "``";
    const blocks = new AnswerBlocks();
    let elements = blocks.elementsOf(start);
    for (let cut = start.length + 1; cut <= text.length; cut++) elements = blocks.elementsOf(text.slice(0, cut));
    const { container, unmount } = render(<div>{elements}</div>);
    expectSame([...container.firstElementChild!.childNodes], wholeReading(text), "read whole");
    unmount();
  });
});

describe("the footnote list", () => {
  const bound = 40;
  test("of a footnote used again and again after its definition: streamed, drawn as the text given whole at every step", () => {
    const text = "[^a]: b\n\n" + "x[^a]\n\n".repeat(40);
    const blocks = new AnswerBlocks(bound);
    const { container, rerender, unmount } = render(<div />);
    for (let cut = 1; cut <= text.length; cut++) {
      const part = text.slice(0, cut);
      let elements = blocks.elementsOf(part);
      while (!blocks.complete) elements = blocks.elementsOf(part);
      rerender(<div>{elements}</div>);
      expectSame([...container.firstElementChild!.childNodes], drawnAtOnce(part, bound), `streamed to ${cut}`);
    }
    expect(parts(container.firstElementChild!).plain).not.toBeNull();
    unmount();
  });

  // Each passes the bound as it streams, on a line after one whose elements the text still
  // being written changes: a use, a paragraph going on, or a definition going on counts there
  // when the footnote list draws it on the line of an entry, or of a back link. The last passes
  // it only until "[a]" is defined: "[^A][a]" turns from a use of the footnote into a link.
  const texts: [string, string, number][] = [
    ["a use in the definition of a footnote never used, on a later line than its entry's", "*\n[^a]:\n1.\n[^b]:[^a]", 2],
    ["a paragraph going on in the definition of a footnote never used", "x[^b]\n#\n> [^b]:\n#\n\n[^c]: [^a] [^b]\n[^b]:", 10],
    ["a paragraph going on in a definition, after its entry's line", "[^c]: [^a] [^b]\n[^a]:\n    [^a]\n[^a]:[^b]\nx[^a]", 7],
    ["the last definition going on, after its entry's line", "[^c]: n\n\nx[^a] y[^c]\n\n[^a]: y\n\n    # h[^c]\n    ```\n    c\n    ```\n", 15],
    ["a link definition on the line after the last definition", "a\n\n".repeat(30) + "#\n[[^A][a][\n[^a]:#\n[a]:/", 40],
  ];
  test.each(texts)("with %s: streamed, drawn as the text given whole at every step", (_name, text, bound) => {
    let crossed = false;
    streamedDrawing(text, bound, (drawing, part, cut) => {
      expectSame([...drawing.childNodes], drawnAtOnce(part, bound), `streamed to ${cut}`);
      crossed ||= parts(drawing).plain !== null;
    });
    expect(crossed).toBe(true);
  });
});

describe("a link reference definition", () => {
  const bound = 40;
  // A bare address between brackets is a link of its own only while the brackets are no link:
  // once "[y]" is defined, the block draws an element less.
  test("that arrives with the lines after it counts for a closed block that uses it, as in the text given whole", () => {
    const start = "a\n\n".repeat(30) + "[a www.example.com][y]\n\n" + "b\n\n".repeat(2);
    const text = start + "[y]: /u\n\n" + "b\n\n".repeat(5) + "c\n";
    const blocks = new AnswerBlocks(bound);
    blocks.elementsOf(start);
    let elements = blocks.elementsOf(text);
    while (!blocks.complete) elements = blocks.elementsOf(text);
    const { container, unmount } = render(<div>{elements}</div>);
    expectSame([...container.firstElementChild!.childNodes], drawnAtOnce(text, bound), "given whole");
    expect(parts(container.firstElementChild!).plain?.textContent).toBe("c\n");
    unmount();
  });

  // As the README says: past the line where a streamed answer's plain rest starts, nothing is
  // read again. Given whole, "[^A][a]" is a link and the footnote is not used: the answer draws
  // fewer elements, within the bound.
  test("that comes after the line where the plain rest starts is not read in an answer streamed", () => {
    const text = "a\n\n".repeat(30) + "#\n[[^A][a][\n[^a]:#\nb\n\n[a]:/";
    const answer = streamedDrawing(text, bound, () => {});
    const streamed = parts(answer);
    expect(streamed.plain?.textContent).toBe("[^a]:#\nb\n\n[a]:/");
    expect(streamed.markdown[streamed.markdown.length - 1]!.textContent).toBe("[[^A][a][");
    const whole = drawnAtOnce(text, bound);
    expect(whole.some((node) => node instanceof Element && node.getAttribute("data-slot") === "answer-plain")).toBe(false);
    expect(whole.map((node) => node.textContent)).toContain("[^A (/)[");
  });
});
