// Texts from outside the program (an update description's fields, a server's text,
// a file's content) quoted inside a page's own words: cut to a fixed number of
// characters, the cut marked, so that no such text can fill the page.

/** At most this many characters of an outside text stand in a page's words. */
export const quotedValueMaxChars = 200;

/**
 * The text as a page quotes it: unchanged with at most `maxChars` characters, else its
 * first `maxChars` characters followed by "…". Characters are code points, so the cut
 * never parts the two halves of a surrogate pair.
 */
export function quotedValue(text: string, maxChars = quotedValueMaxChars): string {
  let seen = 0;
  for (let i = 0; i < text.length; seen++) {
    if (seen === maxChars) return `${text.slice(0, i)}…`;
    const unit = text.charCodeAt(i);
    const pair = unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length;
    const next = pair ? text.charCodeAt(i + 1) : 0;
    i += pair && next >= 0xdc00 && next <= 0xdfff ? 2 : 1;
  }
  return text;
}
