import "../../test-support/slow-machine";
import { render, waitFor } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import { AnswerBlocks } from "../answer-blocks";
import { AnswerMarkdown } from "../answer-markdown";
import { drawnBlocks } from "./drawn-form";
import { markdownElements } from "../markdown-elements";
import { readMarkdown } from "../markdown-parser";

/** The elements of the whole text read at once, with the answer's rules. */
function whole(text: string): HTMLElement {
  const { container, unmount } = render(<>{markdownElements(readMarkdown(text))}</>);
  const copy = container.cloneNode(true) as HTMLElement;
  unmount();
  return copy;
}

/** The same elements, texts and attributes (in any order) as the whole text parsed at once. */
function expectWhole(container: HTMLElement, text: string) {
  const blocks = drawnBlocks(container.querySelector<HTMLElement>('[data-slot="answer-markdown"]')!);
  const expected = whole(text);
  if (blocks.length !== expected.childNodes.length || !blocks.every((node, i) => node.isEqualNode(expected.childNodes[i]!))) {
    const drawn = document.createElement("div");
    drawn.append(...blocks.map((node) => node.cloneNode(true)));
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
  "definitions in a row, with titles over lines": "[a]: /1\n[b]: /2 'T'\n[c]: /3\n\"Titel\nüber Zeilen\"\n[d]: /4\n[e]:\n/5\n\n[a] [b] [c] [d] [e] [a][b]\n",
  "definitions after their use": "Erst [a], [B][] und [c][a].\n\n- [a]\n\n[a]: /x\n[b]: /y (Titel)\n\nNoch [b].\n",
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
    .repeat(40);

  test("is read a part at a time, each part the text as it stood at a line break", () => {
    const blocks = new AnswerBlocks();
    let parts = 0;
    while (!blocks.complete || parts === 0) {
      const elements = blocks.elementsOf(long, 300);
      const part = long.slice(0, blocks.length);
      if (!blocks.complete) expect(part.endsWith("\n")).toBe(true);
      const { container, unmount } = render(<div data-slot="answer-markdown">{elements}</div>);
      expectWhole(container, part);
      unmount();
      parts++;
    }
    expect(parts).toBeGreaterThan(long.length / 600);
  });

  test("is drawn in parts, and in the end all of it as its whole reading", async () => {
    const all = whole(long).textContent!.length;
    const { container } = render(<AnswerMarkdown text={long} />);
    expect(container.textContent!.length).toBeLessThan(all);
    await waitFor(() => expect(container.textContent!.length).toBe(all), { timeout: 60_000 });
    expectWhole(container, long);
  });
});

describe("reading block by block", () => {
  test("keeps the elements of closed blocks and reads only the growing one again", () => {
    const blocks = new AnswerBlocks();
    const first = blocks.elementsOf("# Titel\n\nAbsatz eins.\n\nAbsatz");
    expect(first).toHaveLength(3);
    const next = blocks.elementsOf("# Titel\n\nAbsatz eins.\n\nAbsatz zwei.\n\n- Liste\n");
    expect(next).toHaveLength(4);
    expect(next[0]).toBe(first[0]);
    const last = blocks.elementsOf("# Titel\n\nAbsatz eins.\n\nAbsatz zwei.\n\n- Liste\n- zwei");
    expect(last.slice(0, 3)).toEqual(next.slice(0, 3));
    last.slice(0, 3).forEach((element, index) => expect(element).toBe(next[index]));
    expect(last[3]).not.toBe(next[3]);
  });

  test("reads a closed block again once a definition it may use arrives, and a text with a footnote whole", () => {
    const blocks = new AnswerBlocks();
    const before = blocks.elementsOf("a [x]\n\nb\n\nc\n\nd");
    const after = blocks.elementsOf("a [x]\n\nb\n\nc\n\nd\n\n[x]: /u\n");
    expect(after[0]).not.toBe(before[0]);
    expect(after[1]).toBe(before[1]);
    const footnotes = new AnswerBlocks();
    const first = footnotes.elementsOf("a\n\nb[^1]\n\n");
    expect(footnotes.elementsOf("a\n\nb[^1]\n\nc")[0]).not.toBe(first[0]);
  });

  test("starts afresh for a text that is no continuation", () => {
    const blocks = new AnswerBlocks();
    blocks.elementsOf("a [x]\n\nb\n\n[x]: /u\n");
    const fresh = blocks.elementsOf("neu [x]\n\nc\n");
    expect(fresh).toHaveLength(2);
    expect(blocks.elementsOf("neu [x]\n\nc\n\nd")[0]).toBe(fresh[0]);
  });
});
