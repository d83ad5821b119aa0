// How a long answer is laid out in parts the engine may skip: its blocks in groups, a long code
// block in parts of lines, the same text as ever. (That the engine spaces and draws them as
// before is checked in the real engine: test/browser/overlay.test.ts.)
import "../../test-support/slow-machine";
import { render, waitFor } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import { AnswerMarkdown } from "../answer-markdown";
import { codePartLines } from "../code-lines";
import { edgeMargin, groupSize } from "../element-groups";
import { markdownElements } from "../markdown-elements";
import { readMarkdown } from "../markdown-parser";

const skipped = "[content-visibility:auto]";

function answerOf(container: HTMLElement): HTMLElement {
  return container.querySelector<HTMLElement>('[data-slot="answer-markdown"]')!;
}

describe("a long code block", () => {
  test.each([
    ["fenced, of numbered lines", "```\n", Array.from({ length: 1000 }, (_, i) => `Zeile ${i}\n`).join(""), "```\n"],
    ["indented, with blank lines", "", "a\n\n".repeat(3000).replace(/\n\n$/, "\n"), ""],
    ["fenced, with a long line and no line end at its close", "~~~ts\n", "x".repeat(9000) + "\n" + "y\n".repeat(300), "~~~"],
  ])("%s is one box of parts of whole lines, with its text", async (_name, open, code, close) => {
    const source = open === "" ? code.replace(/^(?=.)/gm, "    ") : open + code + close;
    const { container } = render(<AnswerMarkdown text={"Davor.\n\n" + source + "\n\nDanach."} />);
    await waitFor(() => expect(answerOf(container).textContent).toContain("Danach."));
    const boxes = answerOf(container).querySelectorAll("pre");
    expect(boxes).toHaveLength(1);
    const box = boxes[0]!;
    expect(box.textContent).toBe(code);
    const parts = [...box.children];
    const lines = code.split("\n").length - (code.endsWith("\n") ? 1 : 0);
    expect(parts.length).toBe(Math.ceil(lines / codePartLines));
    for (const [i, part] of parts.entries()) {
      expect(part.getAttribute("data-slot")).toBe("answer-code-part");
      expect(part.children).toHaveLength(1);
      expect(part.firstElementChild!.tagName).toBe("CODE");
      const text = part.textContent!;
      // Whole lines: all but the last end in a line break, each full part has the same count.
      if (i < parts.length - 1) {
        expect(text.split("\n")).toHaveLength(codePartLines + 1);
        expect(part.className).toContain(skipped);
      } else {
        expect(part.className).not.toContain(skipped);
      }
    }
  });

  test("of a few lines is drawn as a box with its code", () => {
    const { container } = render(<AnswerMarkdown text={"```\na\nb\n```"} />);
    expect(answerOf(container).querySelector("pre")!.innerHTML).toBe("<code>a\nb\n</code>");
  });
});

describe("the blocks of a long answer", () => {
  test("are in groups skipped out of view", () => {
    const text = Array.from({ length: 600 }, (_, i) => `Absatz ${i}`).join("\n\n");
    const { container } = render(<AnswerMarkdown text={text} />);
    const groups = [...answerOf(container).children];
    expect(groups.map((group) => group.childElementCount)).toEqual([groupSize, groupSize, 600 - 2 * groupSize]);
    for (const group of groups) {
      expect(group.getAttribute("data-slot")).toBe("answer-group");
      expect(group.className).toContain(skipped);
    }
    expect(answerOf(container).textContent).toBe(Array.from({ length: 600 }, (_, i) => `Absatz ${i}`).join(""));
  });

  test("with a table are always laid out: a wide table is not cut at the answer's side", () => {
    const text = "| a | b |\n|---|---|\n| 1 | 2 |\n\n" + Array.from({ length: 300 }, (_, i) => `Absatz ${i}`).join("\n\n");
    const { container } = render(<AnswerMarkdown text={text} />);
    const groups = [...answerOf(container).children];
    expect(groups[0]!.className).toContain("flow-root");
    expect(groups[1]!.className).toContain(skipped);
  });

  // A list item's margin passes through the top (bottom) edge of the blocks that hold it there.
  test.each([
    ["a paragraph", "a", [0, 0]],
    ["a list", "- a\n- b", [0.5, 0.5]],
    ["an ordered task list", "1. [ ] a", [0.5, 0.5]],
    ["a quoted list", "> - a", [0.5, 0.5]],
    ["a quote of a paragraph, then a list", "> a\n> - b", [0, 0.5]],
    ["a quote of a list, then a paragraph", "> - a\n>\n> b", [0.5, 0]],
    ["a list in a list", "- - a", [0.5, 0.5]],
    ["a heading", "# a", [0, 0]],
    ["a code block", "```\na\n```", [0, 0]],
    ["footnotes", "a[^1]\n\n[^1]: b", [0, 0.5]],
  ])("%s: the margin at its edges", (_name, text, margins) => {
    const elements = markdownElements(readMarkdown(text));
    expect([edgeMargin(elements[0], false), edgeMargin(elements[elements.length - 1], true)]).toEqual(margins);
  });
});
