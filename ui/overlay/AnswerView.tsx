// What the panel shows of the flow: the status line, the earlier exchanges and the current
// question with its answer, sources, failure or notice.
import type { ReactNode } from "react";
import { AnswerMarkdown, SourceList, searchingText, type AnswerState } from "../shared/ai";
import { Alert } from "../shared/components/alert";
import { viewState } from "./follow-up";
import { currentExchangeMark } from "./scroll-anchor";
import type { FlowState, ViewState } from "./types";

export const statusTexts: Readonly<Partial<Record<ViewState, string>>> = Object.freeze({
  capturing: "Bildschirm wird aufgenommen …",
  selecting: "Bereich ziehen · Esc bricht ab",
  prompting: "Sende an die KI …",
  streaming: "KI antwortet …",
});

export const cancelledText = "KI-Aufruf abgebrochen (von einer neueren Anfrage abgelöst).";

/** The status line's text for the state, or null. */
export function statusTextOf(state: FlowState): string | null {
  const view = viewState(state);
  const answer = state.shown?.answer;
  if (view === "streaming" && answer?.status === "streaming" && answer.searching) return searchingText;
  return statusTexts[view] ?? null;
}

export function StatusLine({ text }: { text: string }) {
  return (
    <p aria-live="polite" data-testid="status-line" className="text-hud-muted flex items-center gap-2 text-xs">
      <span
        aria-hidden="true"
        className="bg-info size-1.5 shrink-0 rounded-full shadow-[0_0_6px_var(--info)] motion-safe:animate-pulse-stepped"
      />
      {text}
    </p>
  );
}

export function QuestionBubble({ text }: { text: string }) {
  return (
    <p
      role="note"
      aria-label="Rückfrage"
      className="bg-secondary text-secondary-foreground ml-auto w-fit max-w-[85%] rounded-[8px] rounded-br-[4px] px-3 py-1.5 text-[13px] break-words whitespace-pre-wrap"
    >
      {text}
    </p>
  );
}

/** The failure or answer problem shown in the current exchange, if any. */
function problemOf(state: FlowState): string | null {
  if (state.failure !== null) return state.failure;
  if (state.notice !== null) return null;
  const answer = state.shown?.answer;
  if (answer?.status === "error") return answer.error.message;
  if (answer?.status === "cancelled") return cancelledText;
  return null;
}

interface ExchangeProps {
  question: string | null;
  /** The current exchange (else an earlier turn). */
  current: boolean;
  problem?: string | null;
  notice?: string | null;
  text: string;
  answer?: AnswerState;
  /** What follows the answer of the current exchange once it is answered (the copy button). */
  actions?: ReactNode;
}

/**
 * One question and its answer. The current exchange and the earlier turn it becomes when a
 * follow-up is sent are one element: the answer keeps what was read of it and how it was laid
 * out, so sending a follow-up after a long answer costs no new reading or layout of it. It never
 * shrinks below its content: the room a landing gives it (a minimum height) only adds space
 * below its end.
 */
function Exchange({ question, current, problem = null, notice = null, text, answer, actions = null }: ExchangeProps) {
  const answered = answer?.status === "answered" ? answer : null;
  return (
    <div {...(current ? { [currentExchangeMark]: "" } : {})} className="flex shrink-0 flex-col gap-2">
      {question !== null && <QuestionBubble text={question} />}
      {problem !== null && <Alert text={problem} />}
      {notice !== null && (
        <p role="status" className="text-hud-muted text-xs">
          {notice}
        </p>
      )}
      {(text !== "" || !current) && (
        <div role="group" aria-label={current ? "Antwort" : "Frühere Antwort"} className={current ? undefined : "opacity-85"}>
          <AnswerMarkdown
            text={text}
            sources={answered?.sources}
            ended={!current || (answer !== undefined && answer.status !== "streaming")}
          />
        </div>
      )}
      {answered !== null && <SourceList sources={answered.sources} />}
      {answered !== null && actions}
      {/*
        The block's last element never changes: the engine lays out the whole of the element
        that becomes or stops being the last one (for an answer of 1 MB, a quarter of a second)
        when the sources and actions come or go. It takes no room: its margin takes back the gap.
      */}
      <div aria-hidden="true" className="-mt-2" />
    </div>
  );
}

/** `actions` follow the current exchange's answer once it is answered. */
export function AnswerView({ state, actions }: { state: FlowState; actions?: ReactNode }) {
  const status = statusTextOf(state);
  const shown = state.shown;
  const answer = shown?.answer;
  const problem = problemOf(state);
  const exchanges =
    shown?.turns.map((turn, index) => (
      <Exchange key={`${shown.captureId}:${index}`} question={turn.question} current={false} text={turn.answer} />
    )) ?? [];
  if (shown !== null || problem !== null || state.notice !== null) {
    exchanges.push(
      <Exchange
        key={shown === null ? "none" : `${shown.captureId}:${shown.turns.length}`}
        question={shown?.question ?? null}
        current
        problem={problem}
        notice={state.notice}
        text={answer && "text" in answer ? answer.text : ""}
        answer={answer}
        actions={actions}
      />,
    );
  }
  return (
    <>
      {status !== null && <StatusLine text={status} />}
      {exchanges}
    </>
  );
}
