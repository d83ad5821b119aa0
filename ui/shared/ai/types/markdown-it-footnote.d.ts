// The footnote plug-in of the Markdown reader ships no types of its own.
declare module "markdown-it-footnote" {
  import type { MarkdownIt } from "markdown-it";
  const footnotes: (md: MarkdownIt) => void;
  export default footnotes;
}
