// An AI answer rendered as Markdown. The text is untrusted: raw HTML shows as
// its literal text, links are never clickable, pictures are never loaded, and
// no element that fetches anything (a, img) is rendered.
//
// A streamed answer grows by a few characters many times a second: its text is rendered in
// pieces (see markdown-split), each piece on its own, and a piece that did not change is not
// parsed again. The pieces together give the same elements as the whole text at once. A long
// new text is parsed in slices of 10 ms between the pages' other work and drawn every 400 ms
// until it is all drawn: each drawing costs the engine a frame.
import {
  createContext,
  Fragment,
  useContext,
  useEffect,
  useMemo,
  useReducer,
  useRef,
  type ComponentProps,
  type ReactElement,
  type ReactNode,
} from "react";
import Markdown, { type Components, type ExtraProps } from "react-markdown";
import remarkGfm from "remark-gfm";
import type { ElementContent } from "hast";
import type { Root } from "mdast";
import { joinClassNames } from "../keys/class-names";
import type { AnswerSource } from "./answer";
import { filterAddress } from "./address-filter";
import { MarkdownSplitter } from "./markdown-split";
import { timelineMark } from "../timeline";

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

/** A Markdown plug-in whose parser answers `tree`: the text it stands for was parsed already. */
function parsedAs(tree: Root) {
  return function (this: { parser: unknown }) {
    this.parser = () => tree;
  };
}

/** The elements of one piece of an answer's text, parsed by itself (or given as its `tree`). */
function renderPiece(text: string, tree?: Root): ReactElement {
  const plugins = tree === undefined ? remarkPlugins : [...remarkPlugins, parsedAs(tree)];
  return Markdown({ children: text, remarkPlugins: plugins, remarkRehypeOptions, urlTransform: filterAddress, components });
}

/** One piece of an answer's text rendered by itself (the whole text when given the whole). */
export function MarkdownPiece({ text }: { text: string }) {
  return renderPiece(text);
}

/** The pieces of one answer, each parsed once: its elements stay the same objects. */
class RenderedPieces {
  readonly #splitter: MarkdownSplitter;
  #elements = new Map<string, ReactElement>();
  #tail: string | null = null;

  /** Pieces of `splitter`, drawn from the trees it parsed them into. */
  constructor(splitter: MarkdownSplitter) {
    this.#splitter = splitter;
  }

  get(text: string): ReactElement {
    let elements = this.#elements.get(text);
    if (elements === undefined) {
      elements = renderPiece(text, this.#splitter.takeTree(text));
      this.#elements.set(text, elements);
    }
    return elements;
  }

  /** Forgets the growing piece drawn before, unless it has closed as it was. */
  grown(pieces: readonly string[]): void {
    const tail = pieces[pieces.length - 1]!;
    if (this.#tail !== null && this.#tail !== tail && pieces[pieces.length - 2] !== this.#tail) this.#elements.delete(this.#tail);
    this.#tail = tail;
  }

  clear(): void {
    this.#elements.clear();
    this.#tail = null;
  }
}

/** Characters parsed anew when an answer is drawn; a longer new text follows in slices. */
const drawChars = 1024;
/** Characters parsed at a time while catching up, and the time one slice of that may take. */
const sliceChars = 768;
const sliceMs = 10;
/** How often a long text that is catching up is drawn. */
const catchUpDrawMs = 400;

interface Own {
  splitter: MarkdownSplitter;
  pieces: RenderedPieces;
  text: string;
}

export function AnswerMarkdown({ text, sources }: AnswerMarkdownProps) {
  const own = useRef<Own | null>(null);
  if (own.current === null) {
    const splitter = new MarkdownSplitter();
    own.current = { splitter, pieces: new RenderedPieces(splitter), text: "" };
  }
  const { splitter, pieces: rendered } = own.current;
  if (!text.startsWith(own.current.text)) rendered.clear();
  own.current.text = text;
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const pieces = splitter.piecesOf(text, drawChars);
  const drawn = splitter.length;
  const complete = drawn === text.length;
  const elements = pieces.map((piece) => rendered.get(piece));
  rendered.grown(pieces);
  const sourceUrls = useMemo(
    () => (sources === undefined || sources.length === 0 ? noSources : new Set(sources.map((source) => source.url))),
    [sources],
  );

  useEffect(() => {
    if (complete) {
      // For the benchmarks (TL_TIMELINE), on the wall clock in ms.
      timelineMark(`answer text drawn (${drawn} characters) at ${(performance.timeOrigin + performance.now()).toFixed(1)}`);
      return undefined;
    }
    // The rest of a long new text: parsed a slice at a time between the pages' other work,
    // drawn every so often and once it is all parsed.
    const since = performance.now();
    let timer = setTimeout(function slice() {
      const until = performance.now() + sliceMs;
      while (splitter.length < text.length && performance.now() < until) {
        const next = splitter.piecesOf(text, sliceChars);
        for (let i = 0; i < next.length - 1; i++) rendered.get(next[i]!);
      }
      if (splitter.length === text.length || performance.now() - since >= catchUpDrawMs) redraw();
      else timer = setTimeout(slice, 0);
    }, 0);
    return () => clearTimeout(timer);
  }, [text, complete, drawn, splitter, rendered]);

  return (
    <div data-slot="answer-markdown" className={answerClasses}>
      <SourceUrls.Provider value={sourceUrls}>
        {elements.map((element, index) => (
          // The whole text's blocks are parted by a line break; so are the pieces'.
          <Fragment key={index}>
            {index > 0 && "\n"}
            {element}
          </Fragment>
        ))}
      </SourceUrls.Provider>
    </div>
  );
}
