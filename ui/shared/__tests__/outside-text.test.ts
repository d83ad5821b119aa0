import { describe, expect, test } from "vitest";
import { quotedValue, quotedValueMaxChars } from "../outside-text";

describe("quotedValue", () => {
  test.each([
    ["empty", "", 4, ""],
    ["short", "abc", 4, "abc"],
    ["exactly the limit", "abcd", 4, "abcd"],
    ["one past the limit", "abcde", 4, "abcd…"],
    ["letters outside ASCII count as one", "äöüßä", 4, "äöüß…"],
    ["a surrogate pair at the boundary stays whole", "abc😀d", 4, "abc😀…"],
    ["a surrogate pair past the boundary goes whole", "abcd😀", 4, "abcd…"],
    ["a lone surrogate counts as one", "ab\ud800cde", 4, "ab\ud800c…"],
  ])("%s", (_what, text, max, want) => {
    expect(quotedValue(text, max)).toBe(want);
  });

  test("a text of 200,000 digits becomes the limit and the mark", () => {
    expect(quotedValueMaxChars).toBe(200);
    const cut = quotedValue("7".repeat(200_000));
    expect(cut).toBe(`${"7".repeat(200)}…`);
    const emoji = quotedValue("😀".repeat(200_000));
    expect(Array.from(emoji)).toHaveLength(201);
    expect(emoji.endsWith("😀…")).toBe(true);
  });
});
