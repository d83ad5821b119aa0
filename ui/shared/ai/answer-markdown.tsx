// An AI answer rendered as Markdown. The text is untrusted: raw HTML shows as
// its literal text, links are never clickable, pictures are never loaded, and
// no element that fetches anything (a, img) is rendered.
//
// A streamed answer grows by a few characters many times a second: its text is rendered in
// pieces (see markdown-split), each piece on its own, and a piece that did not change is not
// parsed again. The pieces together give the same elements as the whole text at once.
import { createContext, Fragment, memo, useContext, useMemo, useRef, type ComponentProps, type ReactNode } from "react";
import Markdown, { type Components, type ExtraProps } from "react-markdown";
import remarkGfm from "remark-gfm";
import type { ElementContent } from "hast";
import { joinClassNames } from "../keys/class-names";
import type { AnswerSource } from "./answer";
import { filterAddress } from "./address-filter";
import { MarkdownSplitter } from "./markdown-split";

const remarkPlugins = [remarkGfm];

const remarkRehypeOptions = {
  footnoteLabel: "Fußnoten",
  footnoteBackLabel: (referenceIndex: number, rereferenceIndex: number) =>
    `Zurück zu Verweis ${referenceIndex + 1}${rereferenceIndex > 1 ? `-${rereferenceIndex}` : ""}`,
};

function textOf(nodes: readonly ElementContent[] | undefined): string {
  let text = "";
  for (const node of nodes ?? []) {
    if (node.type === "text") text += node.value;
    else if (node.type === "element") text += textOf(node.children);
  }
  return text;
}

const answerClasses = joinClassNames(
  "space-y-2 text-sm leading-relaxed break-words",
  "[&_ul]:list-disc [&_ul]:pl-5 [&_ol]:list-decimal [&_ol]:pl-5 [&_li]:my-0.5",
  "[&_:not(pre)>code]:rounded-sm [&_:not(pre)>code]:bg-muted [&_:not(pre)>code]:px-1 [&_:not(pre)>code]:font-mono [&_:not(pre)>code]:text-[0.85em]",
  "[&_pre]:overflow-x-auto [&_pre]:rounded-md [&_pre]:bg-muted [&_pre]:p-2 [&_pre_code]:bg-transparent [&_pre_code]:font-mono [&_pre_code]:text-[0.85em]",
  "[&_table]:w-full [&_table]:border-collapse [&_th]:border [&_th]:border-border [&_th]:px-1.5 [&_td]:border [&_td]:border-border [&_td]:px-1.5",
);

export interface AnswerMarkdownProps {
  text: string;
  /** The answer's sources; their addresses get no " (address)" suffix. */
  sources?: readonly AnswerSource[];
}

const noSources: ReadonlySet<string> = new Set();

/** The source URLs of the answer being rendered: read by its links only. */
const SourceUrls = createContext<ReadonlySet<string>>(noSources);

function AnswerLink({ node, href, children, ...rest }: ComponentProps<"a"> & ExtraProps) {
  const sourceUrls = useContext(SourceUrls);
  const address = typeof href === "string" ? href : "";
  const linkText = textOf(node?.children);
  const showAddress = address !== "" && address !== linkText && !sourceUrls.has(address);
  return (
    <span
      {...(rest as ComponentProps<"span">)}
      data-slot="answer-link"
      title={address === "" ? undefined : address}
      className="underline decoration-dotted underline-offset-2"
    >
      {children as ReactNode}
      {showAddress ? ` (${address})` : null}
    </span>
  );
}

const components: Components = {
  a: AnswerLink,
  img({ alt }) {
    return <span data-slot="answer-picture">{alt ? `[Bild: ${alt}]` : "[Bild]"}</span>;
  },
};

/** One piece of an answer's text, parsed and rendered only when its text changes. */
export const MarkdownPiece = memo(function MarkdownPiece({ text }: { text: string }) {
  return (
    <Markdown
      remarkPlugins={remarkPlugins}
      remarkRehypeOptions={remarkRehypeOptions}
      urlTransform={filterAddress}
      components={components}
    >
      {text}
    </Markdown>
  );
});

export function AnswerMarkdown({ text, sources }: AnswerMarkdownProps) {
  const splitter = useRef<MarkdownSplitter | null>(null);
  splitter.current ??= new MarkdownSplitter();
  const pieces = useMemo(() => splitter.current!.piecesOf(text), [text]);
  const sourceUrls = useMemo(
    () => (sources === undefined || sources.length === 0 ? noSources : new Set(sources.map((source) => source.url))),
    [sources],
  );
  return (
    <div data-slot="answer-markdown" className={answerClasses}>
      <SourceUrls.Provider value={sourceUrls}>
        {pieces.map((piece, index) => (
          // The whole text's blocks are parted by a line break; so are the pieces'.
          <Fragment key={index}>
            {index > 0 && "\n"}
            <MarkdownPiece text={piece} />
          </Fragment>
        ))}
      </SourceUrls.Provider>
    </div>
  );
}
