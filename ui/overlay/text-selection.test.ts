import { afterEach, describe, expect, it } from "vitest";
import { hasTextSelection } from "./text-selection";

afterEach(() => {
  document.body.innerHTML = "";
  document.getSelection()?.removeAllRanges();
});

function selectParagraph(): void {
  const paragraph = document.createElement("p");
  paragraph.textContent = "Antworttext";
  document.body.append(paragraph);
  const range = document.createRange();
  range.selectNodeContents(paragraph);
  const selection = document.getSelection()!;
  selection.removeAllRanges();
  selection.addRange(range);
}

describe("hasTextSelection", () => {
  it.each([
    ["textarea", 0, 4, true],
    ["textarea", 3, 3, false],
    ["input", 1, 2, true],
    ["input", 0, 0, false],
  ] as const)("a focused %s selecting %i to %i: %s", (tag, start, end, expected) => {
    const field = document.createElement(tag);
    field.value = "markiert";
    document.body.append(field);
    field.focus();
    field.setSelectionRange(start, end);
    expect(hasTextSelection()).toBe(expected);
  });

  it("follows the focused field, not a selection elsewhere in the page", () => {
    selectParagraph();
    const field = document.createElement("textarea");
    document.body.append(field);
    field.focus();
    expect(hasTextSelection()).toBe(false);
  });

  it("sees selected answer text when no field has the focus", () => {
    expect(hasTextSelection()).toBe(false);
    selectParagraph();
    expect(hasTextSelection()).toBe(true);
  });

  it("reads a field without a text selection, such as a checkbox, as no field", () => {
    const box = document.createElement("input");
    box.type = "checkbox";
    document.body.append(box);
    box.focus();
    expect(hasTextSelection()).toBe(false);
    selectParagraph();
    expect(hasTextSelection()).toBe(true);
  });
});
