import "../../test-support/slow-machine";
import { render, waitFor } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import { AnswerMarkdown, MarkdownPiece } from "../answer-markdown";
import { MarkdownSplitter } from "../markdown-split";

/** The elements of the whole text parsed at once, with the answer's rules. */
function whole(text: string): HTMLElement {
  const { container, unmount } = render(<MarkdownPiece text={text} />);
  const copy = container.cloneNode(true) as HTMLElement;
  unmount();
  return copy;
}

/** The same elements, texts and attributes (in any order) as the whole text parsed at once. */
function expectWhole(container: HTMLElement, text: string) {
  const drawn = container.querySelector<HTMLElement>('[data-slot="answer-markdown"]')!;
  const expected = whole(text);
  if (drawn.childNodes.length !== expected.childNodes.length || ![...drawn.childNodes].every((node, i) => node.isEqualNode(expected.childNodes[i]!))) {
    expect(drawn.innerHTML, `for ${JSON.stringify(text)}`).toBe(expected.innerHTML);
    expect.unreachable(`the same markup with other nodes for ${JSON.stringify(text)}`);
  }
}

/** Streams `text` into one AnswerMarkdown, cut at `cuts`; checks each step against the whole-text parse. */
function streamAndCompare(text: string, cuts: readonly number[]) {
  const { container, rerender, unmount } = render(<AnswerMarkdown text="" />);
  for (const cut of cuts) {
    const part = text.slice(0, cut);
    rerender(<AnswerMarkdown text={part} />);
    expectWhole(container, part);
  }
  rerender(<AnswerMarkdown text={text} />);
  expectWhole(container, text);
  unmount();
}

const everyCut = (text: string) => Array.from({ length: text.length + 1 }, (_, i) => i);

const texts: Record<string, string> = {
  table: "Vorher.\n\n| Name | Wert |\n|:-----|-----:|\n| a | 1 |\n| b `x|y` | 2 |\nlose Zeile\n\nDanach.\n",
  "code block with blank lines": "Code:\n\n```ts\nconst a = 1;\n\n\nconst b = 2;\n```\n\n~~~\n# kein Titel\n\n- keine Liste\n~~~\nEnde\n",
  link: "Siehe [die Doku](https://docs.example.com/a \"Titel\") und <https://x.example/b>, www.example.org.\n\n[klick](javascript:alert(1)) ![Bild](https://x.example/p.png)\n",
  footnote: "Satz mit Fußnote[^1] und zweiter[^zwei].\n\n[^zwei]: Zwei.\n\n    Fortsetzung der zweiten.\n\n[^1]: Eins.\n\nSchluss.\n",
  "loose lists and list numbers": "1. eins\n\n2. zwei\n   - innen\n\n   - innen 2\n3) anders\n\n10. zehn\n\n- a\n- b\n\n  weiter in b\n\nText\n* c\n",
  "setext headings and breaks": "Titel\n=====\n\nZeile\n---\n\n---\n\nAbsatz\nnoch\n===\n",
  "html blocks and quotes": "<div>\n*kein* Markdown\n\n</div>\n\n<!-- Kommentar\n\nüber Leerzeilen -->\n\n<pre>\n\n\nvor</pre>\n\n> Zitat\nfaul\n\n> zweites <b>fett</b>\n",
  "indented code and tasks": "Text\n\n    code 1\n\n    code 2\n\n- [x] fertig\n- [ ] offen ~~weg~~\n",
  "reference definitions": "Ein [Verweis][ref] und [ref].\n\nMehr.\n\n[ref]: https://example.com/r 'Titel'\n",
};

describe("a streamed answer renders as its whole text at every step", () => {
  test.each(Object.entries(texts))("%s, cut after every character", (_name, text) => {
    streamAndCompare(text, everyCut(text));
  });
});

test("a link to a source loses its address once the sources come, in a piece parsed earlier", () => {
  const text = "Laut [Quelle](https://news.example/a).\n\nNoch ein Absatz.\n\nUnd einer.";
  const sources = [{ url: "https://news.example/a", title: "News" }];
  const { container, rerender } = render(<AnswerMarkdown text={text.slice(0, 40)} />);
  rerender(<AnswerMarkdown text={text} />);
  expect(container.textContent).toContain("Quelle (https://news.example/a)");
  rerender(<AnswerMarkdown text={text} sources={sources} />);
  expect(container.textContent).toContain("Laut Quelle.");
  expect(container.textContent).not.toContain("(https://news.example/a)");
});

describe("a long text that arrives at once", () => {
  // Every text above without definitions, which would keep it whole.
  const long = Object.entries(texts)
    .filter(([name]) => name !== "footnote" && name !== "reference definitions")
    .map(([, text]) => text)
    .join("\n\n")
    .repeat(6);

  test("is split a part at a time, each part the text as it stood at a line break", () => {
    const splitter = new MarkdownSplitter();
    let covered = 0;
    let parts = 0;
    while (covered < long.length) {
      const part = splitter.piecesOf(long, 300).join("");
      expect(long.startsWith(part)).toBe(true);
      expect(part.length).toBeGreaterThan(covered);
      if (part.length < long.length) expect(part.endsWith("\n")).toBe(true);
      covered = part.length;
      parts++;
    }
    expect(parts).toBeGreaterThan(long.length / 600);
  });

  test("is drawn in slices, and in the end all of it as its whole parse", async () => {
    const all = whole(long).textContent!.length;
    const { container } = render(<AnswerMarkdown text={long} />);
    expect(container.textContent!.length).toBeLessThan(all / 2);
    await waitFor(() => expect(container.textContent!.length).toBe(all), { timeout: 60_000 });
    expectWhole(container, long);
  });
});

describe("the splitter", () => {
  test("keeps closed pieces and parses only the growing one again", () => {
    const splitter = new MarkdownSplitter();
    const first = splitter.piecesOf("# Titel\n\nAbsatz eins.\n\nAbsatz\n");
    expect(first).toEqual(["# Titel\n\n", "Absatz eins.\n\n", "Absatz\n"]);
    const next = splitter.piecesOf("# Titel\n\nAbsatz eins.\n\nAbsatz zwei.\n\n- Liste\n- zwei");
    expect(next[0]).toBe(first[0]);
    expect(next).toEqual(["# Titel\n\n", "Absatz eins.\n\n", "Absatz zwei.\n\n", "- Liste\n- zwei"]);
  });

  test("closes no block while the line after it is still being written", () => {
    const splitter = new MarkdownSplitter();
    expect(splitter.piecesOf("1. a\n\n2")).toEqual(["1. a\n\n2"]);
    expect(splitter.piecesOf("1. a\n\n2. b\n\nText\n")).toEqual(["1. a\n\n2. b\n\n", "Text\n"]);
  });

  test("keeps a text with a definition whole, and starts afresh for a text that is no continuation", () => {
    const splitter = new MarkdownSplitter();
    expect(splitter.piecesOf("a\n\nb\n\n[x]: /u\n")).toEqual(["a\n\nb\n\n[x]: /u\n"]);
    expect(splitter.piecesOf("neu\n\nc\n")).toEqual(["neu\n\n", "c\n"]);
  });
});
