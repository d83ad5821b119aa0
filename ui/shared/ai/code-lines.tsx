// A code block as drawn: one box on the muted background that scrolls sideways. A long one is
// drawn in parts of whole lines, each laid out only near the view (`content-visibility: auto`):
// the engine would otherwise lay out all of its lines on every paced drawing while it streams.
// A part once full stays the same; only the last one grows. A part is a block as wide as its
// longest line, so all lines scroll sideways together with the box; it draws its lines as the
// box draws a short block's (the code inside the box's own line height), so both look alike,
// and the text of the box is the code, line for line.
import { memo, type ReactNode } from "react";
import { skippableClasses, skippableMark } from "./skippable-box";

/** A code block longer than this is drawn in parts. */
export const codePartChars = 4096;
/** The lines of one part (the last may have fewer). */
export const codePartLines = 128;

/** The code in parts of `codePartLines` whole lines. */
export function codeParts(code: string): string[] {
  const parts: string[] = [];
  let from = 0;
  while (from < code.length) {
    let end = from;
    for (let lines = 0; lines < codePartLines && end < code.length; lines++) {
      const lineEnd = code.indexOf("\n", end);
      end = lineEnd === -1 ? code.length : lineEnd + 1;
    }
    parts.push(code.slice(from, end));
    from = end;
  }
  return parts;
}

/**
 * The height of `codePartLines` lines: a line of the box takes 19 px at its 12.25 px (measured
 * in the engine with the fonts it picks here).
 */
const fullPartHeight = "[contain-intrinsic-block-size:auto_198.5em]";

/**
 * One part of a long code block. A full part is skipped out of view: before it is first laid
 * out, it takes the height of its lines (each the box's line height) and no width (the box
 * scrolls as far as the parts laid out so far reach). The last part is always laid out. Code
 * draws no glow: a part needs no room around its lines.
 */
const CodePart = memo(function CodePart({ text, full }: { text: string; full: boolean }) {
  const skipped = full;
  return (
    <div
      data-slot="answer-code-part"
      {...(skipped ? { [skippableMark]: "" } : {})}
      className={`w-max min-w-full ${skipped ? `${skippableClasses} [contain-intrinsic-inline-size:auto_0px] ${fullPartHeight}` : ""}`}
    >
      <code>{text}</code>
    </div>
  );
});

/** A code block with `code` as its text. */
export function codeBlock(code: string, key: string): ReactNode {
  if (code.length <= codePartChars) {
    return (
      <pre key={key}>
        <code>{code}</code>
      </pre>
    );
  }
  return (
    <pre key={key} data-slot="answer-code">
      {codeParts(code).map((text, index, parts) => (
        <CodePart key={index} text={text} full={index < parts.length - 1} />
      ))}
    </pre>
  );
}
