// What the panel shows of the flow: the status line, the earlier exchanges and the current
// question with its answer, sources, failure or notice.
import { AnswerMarkdown, SourceList, searchingText } from "../shared/ai";
import { Alert } from "../shared/components/alert";
import { viewState } from "./follow-up";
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

export function AnswerView({ state }: { state: FlowState }) {
  const status = statusTextOf(state);
  const shown = state.shown;
  const answer = shown?.answer;
  const text = answer && "text" in answer ? answer.text : "";
  const problem = problemOf(state);
  return (
    <>
      {status !== null && <StatusLine text={status} />}
      {shown?.turns.map((turn, index) => (
        <div key={index} className="flex flex-col gap-2">
          {turn.question !== null && <QuestionBubble text={turn.question} />}
          <div role="group" aria-label="Frühere Antwort" className="opacity-85">
            {/* Above the exchange the area scrolls to: laid out at its true height. */}
            <AnswerMarkdown text={turn.answer} skippable={false} ended />
          </div>
        </div>
      ))}
      {(shown !== null || problem !== null || state.notice !== null) && (
        // A block per exchange: the room the scrolling gave one never stays with the next.
        <div key={shown?.generation ?? "none"} data-current-exchange="" className="flex flex-col gap-2">
          {shown?.question != null && <QuestionBubble text={shown.question} />}
          {problem !== null && <Alert text={problem} />}
          {state.notice !== null && (
            <p role="status" className="text-hud-muted text-xs">
              {state.notice}
            </p>
          )}
          {text !== "" && (
            <div role="group" aria-label="Antwort">
              <AnswerMarkdown
                text={text}
                sources={answer?.status === "answered" ? answer.sources : undefined}
                ended={answer !== undefined && answer.status !== "streaming"}
              />
            </div>
          )}
          {answer?.status === "answered" && <SourceList sources={answer.sources} />}
        </div>
      )}
    </>
  );
}
