// An AI answer rendered as Markdown. The text is untrusted: raw HTML shows as its literal text,
// links are never clickable, pictures are never loaded, and no element that fetches anything
// (a, img) is rendered (see markdown-elements).
//
// A streamed answer is read block by block (see answer-blocks): only its growing end is read
// again. A long new text is drawn in parts, a part per task with a rest after it, so that the
// pages' other work goes on in between. Its parts out of view are skipped by the engine, unless
// the selection holds them (see selected-parts).
import { useEffect, useMemo, useReducer, useRef } from "react";
import { inGroups, type Groups } from "./element-groups";
import { joinClassNames } from "../keys/class-names";
import type { AnswerSource } from "./answer";
import { AnswerBlocks } from "./answer-blocks";
import { whenPartsMayDraw } from "./part-hold";
import { useSelectedPartsLaidOut } from "./selected-parts";
import { noSources, SourceUrls } from "./source-urls";
import { timelineMark } from "../timeline";

const answerClasses = joinClassNames(
  "text-sm leading-relaxed break-words",
  "[&_ul]:list-disc [&_ul]:pl-5 [&_ol]:list-decimal [&_ol]:pl-5 [&_li]:my-0.5",
  "[&_code:not(pre_code)]:rounded-sm [&_code:not(pre_code)]:bg-muted [&_code:not(pre_code)]:px-1 [&_code:not(pre_code)]:font-mono [&_code:not(pre_code)]:text-[0.85em]",
  "[&_pre]:overflow-x-auto [&_pre]:rounded-md [&_pre]:bg-muted [&_pre]:p-2 [&_pre_code]:bg-transparent [&_pre_code]:font-mono [&_pre_code]:text-[0.85em]",
  "[&_table]:w-full [&_table]:border-collapse [&_th]:border [&_th]:border-border [&_th]:px-1.5 [&_td]:border [&_td]:border-border [&_td]:px-1.5",
);

/** New characters read for one drawing; the rest of a longer new text follows in later tasks. */
const readChars = 16 * 1024;
/** The longest rest between two parts of a long new text. */
const maxRestMs = 100;

export interface AnswerMarkdownProps {
  text: string;
  /** The answer's sources; their addresses get no " (address)" suffix. */
  sources?: readonly AnswerSource[];
  /**
   * True when the text is the answer's whole text: no more of its stream waits for the page, and
   * the parts of a long new text follow each other without a rest.
   */
  ended?: boolean;
}

export function AnswerMarkdown({ text, sources, ended = false }: AnswerMarkdownProps) {
  const blocks = useRef<AnswerBlocks | null>(null);
  blocks.current ??= new AnswerBlocks();
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const elements = blocks.current.elementsOf(text, readChars);
  const groups = useRef<Groups | null>(null);
  const root = useRef<HTMLDivElement | null>(null);
  useSelectedPartsLaidOut(root);
  groups.current = inGroups(elements, groups.current);
  const complete = blocks.current.complete;
  const drawn = blocks.current.length;
  const sourceUrls = useMemo(
    () => (sources === undefined || sources.length === 0 ? noSources : new Set(sources.map((source) => source.url))),
    [sources],
  );

  const started = useRef(0);
  started.current = performance.now();
  useEffect(() => {
    // For the benchmarks (TL_TIMELINE), on the wall clock in ms.
    const at = (performance.timeOrigin + performance.now()).toFixed(1);
    if (complete) {
      timelineMark(`answer text drawn (${drawn} characters) at ${at}`);
      return undefined;
    }
    timelineMark(`answer part drawn (${drawn} characters) at ${at}`);
    // While the answer streams, the next part after as long again as this one took: the page's
    // other work (the rest of the stream's messages among it) gets at least half of the time.
    // Once it has ended, the next part in a task of its own right away: a rest then only put
    // off the answer's end (half a second for 64 KB), and a click waits for one part at most.
    // The part waits while the user's scroll step waits for the engine (see part-hold).
    let drop: (() => void) | null = null;
    const timer = setTimeout(() => {
      drop = whenPartsMayDraw(redraw);
    }, ended ? 0 : Math.min(performance.now() - started.current, maxRestMs));
    return () => {
      clearTimeout(timer);
      drop?.();
    };
  }, [text, complete, drawn, ended]);

  return (
    <div ref={root} data-slot="answer-markdown" className={answerClasses}>
      <SourceUrls.Provider value={sourceUrls}>{groups.current.drawn}</SourceUrls.Provider>
    </div>
  );
}
