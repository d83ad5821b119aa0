// Follow-up questions: at most ten answered questions per capture, the first ask counting as one.
import { sendingAnswer } from "../shared/ai";
import type { FlowResult, FlowState, Turn, ViewState } from "./types";

export const maxAnsweredQuestions = 10;
export const followUpLimitText = `Höchstens ${maxAnsweredQuestions} Fragen je Aufnahme. Für weitere neu aufnehmen.`;

/** What the view draws for the state. */
export function viewState(state: FlowState): ViewState {
  switch (state.step) {
    case "idle":
    case "capturing":
    case "selecting":
      return state.step;
    case "failed":
      return "error";
    case "answering": {
      const status = state.shown?.answer.status;
      if (status === "streaming") return "streaming";
      if (status === "answered") return "answered";
      if (status === "error" || status === "cancelled") return "error";
      return "prompting";
    }
  }
}

/** The shown capture's earlier turns, plus the current answer once it is complete. */
export function answeredCount(state: FlowState): number {
  const shown = state.shown;
  if (shown === null) return 0;
  return shown.turns.length + (shown.answer.status === "answered" ? 1 : 0);
}

export function followUpVisible(state: FlowState): boolean {
  const shown = state.shown;
  if (shown === null || state.failure !== null) return false;
  const ended = shown.answer.status === "error" || shown.answer.status === "cancelled";
  // A first ask that failed or was superseded leaves nothing to ask about.
  return !(ended && shown.turns.length === 0 && shown.question === null);
}

export function followUpAllowed(state: FlowState): boolean {
  const status = state.shown?.answer.status;
  return (
    state.step === "answering" &&
    state.capture === null &&
    followUpVisible(state) &&
    (status === "answered" || status === "error" || status === "cancelled") &&
    answeredCount(state) < maxAnsweredQuestions
  );
}

/** The state and effect of a follow-up question, or undefined when none may be sent. */
export function startFollowUp(state: FlowState, text: string): FlowResult | undefined {
  const question = text.trim();
  const shown = state.shown;
  if (question === "" || shown === null || !followUpAllowed(state)) return undefined;
  // A failed or superseded exchange is not kept: the new question takes its place.
  const history: Turn[] =
    shown.answer.status === "answered"
      ? [...shown.turns, { question: shown.question, answer: shown.answer.text }]
      : shown.turns;
  const generation = state.generation + 1;
  return {
    state: {
      ...state,
      generation,
      notice: null,
      shown: { captureId: shown.captureId, mode: shown.mode, turns: history, question, answer: sendingAnswer, generation },
    },
    effects: [{ type: "followUp", captureId: shown.captureId, generation, history, question }],
  };
}
