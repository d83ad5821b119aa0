// Answers in hostile shapes: each is drawn with all of its text and with its nesting bounded.
// (How fast is for the benchmarks; here only what is drawn.)
import "../../test-support/slow-machine";
import { render, waitFor } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import { AnswerMarkdown } from "../answer-markdown";
import { maxElementDepth } from "../markdown-elements";
import { maxContainerDepth, maxInlineChars } from "../markdown-parser";

/** How often `part` occurs in `text`. */
function count(text: string, part: string): number {
  return text.split(part).length - 1;
}

/** The deepest nesting of elements below `root`, and of quotes and lists, walked without recursion. */
function depths(root: Element): { elements: number; containers: number } {
  let elements = 0;
  let containers = 0;
  const stack: [Element, number, number][] = [[root, 0, 0]];
  while (stack.length > 0) {
    const [element, depth, open] = stack.pop()!;
    elements = Math.max(elements, depth);
    containers = Math.max(containers, open);
    const opens = ["BLOCKQUOTE", "UL", "OL"].includes(element.tagName) ? 1 : 0;
    for (const child of element.children) stack.push([child, depth + 1, open + opens]);
  }
  return { elements, containers };
}

const n = 2000;
const staircase = Array.from({ length: 200 }, (_, i) => `${"  ".repeat(i)}* a\n`).join("");

/** Name, text, and what of its text must be drawn: [piece, times at least] (a link adds its address). */
const shapes: [string, string, [string, number][]][] = [
  ["nested strong emphasis", "*a **a ".repeat(n) + "b" + " a** a*".repeat(n), [["a", 4 * n], ["b", 1]]],
  ["emphasis closers without openers", "a_ ".repeat(n), [["a_", n]]],
  ["emphasis openers without closers", "_a ".repeat(n), [["_a", n]]],
  ["link closers without openers", "a]".repeat(n), [["a]", n]]],
  ["link openers without closers", "[a".repeat(n), [["[a", n]]],
  ["mismatched openers and closers", "*a_ ".repeat(n), [["a", n]]],
  ["openers and closers in multiples of 3", "a**b" + "c* ".repeat(n), [["c", n]]],
  ["link openers and emphasis closers", "[ a_".repeat(n), [["a", n]]],
  ["pattern [ (](", "[ (](".repeat(n), [["(", n]]],
  ["nested brackets", "[".repeat(n) + "a" + "]".repeat(n), [["[", n], ["a", 1], ["]", n]]],
  ["nested block quotes", "> ".repeat(n) + "a", [[">", n - maxContainerDepth], ["a", 1]]],
  ["deep quotes without blanks", ">".repeat(10 * n), [[">", 10 * n - maxContainerDepth]]],
  ["a list staircase", staircase, [["a", 200], ["*", 200 - maxContainerDepth]]],
  ["dash and blank runs", "- ".repeat(5 * n) + "\n\n" + "- - a\n".repeat(n), [["a", n]]],
  ["backtick runs", Array.from({ length: 200 }, (_, i) => "e" + "`".repeat(i + 1)).join(""), [["e", 200]]],
  ["unclosed links with <", "[a](<b".repeat(n), [["a", n], ["b", n]]],
  ["unclosed links", "[a](b".repeat(n), [["a", n], ["b", n]]],
  ["NUL characters", "abc\u0000de\u0000".repeat(n), [["abc", n], ["de", n], ["\ufffd", 2 * n]]],
  ["many references", Array.from({ length: n }, (_, i) => `[${i}]: u\n`).join("") + "[0] ".repeat(n), [["0 (u)", n]]],
  ["an unclosed comment block", "<!--\n" + "*a* [b](c)\n".repeat(n / 4), [["*a* [b](c)", n / 4]]],
  ["a run longer than the inline limit", "*a_".repeat(maxInlineChars), [["*a_", maxInlineChars]]],
];

describe("hostile answers are drawn whole, with their nesting bounded", () => {
  test.each(shapes)("%s", async (_name, text, pieces) => {
    const { container, unmount } = render(<AnswerMarkdown text={text} />);
    const answer = container.querySelector('[data-slot="answer-markdown"]')!;
    // A long text is drawn in parts: wait for the last.
    await waitFor(
      () => {
        for (const [piece, times] of pieces) expect(count(answer.textContent!, piece), `"${piece}"`).toBeGreaterThanOrEqual(times);
      },
      { timeout: 20_000 },
    );
    const { elements, containers } = depths(answer);
    expect(elements).toBeLessThanOrEqual(maxElementDepth + 2);
    expect(containers).toBeLessThanOrEqual(maxContainerDepth);
    unmount();
  });
});
