// The state of one AI request on a page, advanced by the channel messages.
import type { AiError } from "./errors";
import type { KeySource } from "./constants";

export interface AnswerSource {
  url: string;
  title: string | null;
}

export type AnswerState =
  | { status: "idle" }
  | { status: "sending" }
  | {
      status: "streaming";
      requestId: number;
      keySource: KeySource;
      model: string;
      text: string;
      searching: boolean;
    }
  | { status: "answered"; text: string; sources: AnswerSource[]; keySource?: KeySource; model?: string }
  | { status: "error"; error: AiError; text: string }
  | { status: "cancelled"; text: string };

/** Messages of an AI request's channel, in the order the native side sends them. */
export type AiMessage =
  | { type: "started"; requestId: number; keySource: KeySource; model: string }
  | { type: "delta"; text: string }
  | { type: "webSearch"; searching: boolean }
  | { type: "done"; text: string; sources: AnswerSource[] }
  | { type: "error"; error: AiError }
  | { type: "cancelled" };

export const idleAnswer: AnswerState = Object.freeze({ status: "idle" });
export const sendingAnswer: AnswerState = Object.freeze({ status: "sending" });

const textSoFar = (state: AnswerState): string => ("text" in state ? state.text : "");

/** The next state; throws for a stream message outside `streaming`. Does no input or output. */
export function reduceAnswer(state: AnswerState, message: AiMessage): AnswerState {
  switch (message.type) {
    case "started":
      return {
        status: "streaming",
        requestId: message.requestId,
        keySource: message.keySource,
        model: message.model,
        text: "",
        searching: false,
      };
    case "delta":
      if (state.status !== "streaming") throw new Error(`delta im Zustand ${state.status}`);
      return { ...state, text: state.text + message.text };
    case "webSearch":
      if (state.status !== "streaming") throw new Error(`webSearch im Zustand ${state.status}`);
      return { ...state, searching: message.searching };
    case "done":
      return state.status === "streaming"
        ? {
            status: "answered",
            text: message.text,
            sources: message.sources,
            keySource: state.keySource,
            model: state.model,
          }
        : { status: "answered", text: message.text, sources: message.sources };
    case "error":
      return { status: "error", error: message.error, text: textSoFar(state) };
    case "cancelled":
      return { status: "cancelled", text: textSoFar(state) };
    default:
      throw new Error(`Unbekannte KI-Nachricht im Zustand ${state.status}: ${JSON.stringify(message)}`);
  }
}

/**
 * True when `next` only carries more streamed text than `drawn`: the same request, still
 * streaming, searching or not as before. Such a change may wait to be drawn.
 */
export function onlyTextGrew(drawn: AnswerState, next: AnswerState): boolean {
  return (
    drawn.status === "streaming" &&
    next.status === "streaming" &&
    next.requestId === drawn.requestId &&
    next.keySource === drawn.keySource &&
    next.model === drawn.model &&
    next.searching === drawn.searching &&
    next.text.length >= drawn.text.length
  );
}
