// Which changes of the flow the panel may draw at the next frame instead of at once.
import { onlyTextGrew } from "../shared/ai";
import type { FlowState } from "./types";

/** True when the next state differs from the drawn one only by more text of the streaming answer. */
export function onlyAnswerTextGrew(drawn: FlowState, next: FlowState): boolean {
  const was = drawn.shown;
  const is = next.shown;
  if (was === null || is === null) return false;
  for (const key of Object.keys(next) as (keyof FlowState)[]) {
    if (key !== "shown" && next[key] !== drawn[key]) return false;
  }
  for (const key of Object.keys(is) as (keyof typeof is)[]) {
    if (key !== "answer" && is[key] !== was[key]) return false;
  }
  return onlyTextGrew(was.answer, is.answer);
}

/** How many characters the next state's answer text has beyond the drawn one's. */
export function answerTextWaiting(drawn: FlowState, next: FlowState): number {
  const was = drawn.shown?.answer;
  const is = next.shown?.answer;
  const length = (answer: typeof was) => (answer !== undefined && "text" in answer ? answer.text.length : 0);
  return Math.max(0, length(is) - length(was));
}
