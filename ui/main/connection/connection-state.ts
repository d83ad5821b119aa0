// Pure steps of the connection test: turning failures and channel messages into answer states,
// and stopping a request without bothering the user.
import { cancelAi, normalizeAiError, reduceAnswer, type AiMessage, type AnswerState } from "../../shared/ai";
import { failureText } from "../../shared/failure-text";

/** The `error` state for a failed command call; nothing of an answer had arrived. */
export function toErrorState(failure: unknown): AnswerState {
  return { status: "error", error: normalizeAiError(failure), text: "" };
}

/** The next state; a message that does not fit the state becomes an internal error. */
export function reduceSafely(state: AnswerState, message: AiMessage): AnswerState {
  try {
    return reduceAnswer(state, message);
  } catch (failure) {
    console.error("KI-Ereignis passt nicht zum Zustand", failure);
    return {
      status: "error",
      error: { kind: "api", message: `Interner Ablauffehler: ${failureText(failure)}` },
      text: "text" in state ? state.text : "",
    };
  }
}

/** Asks the native side to stop a request; a failure is only logged to the console. */
export function cancelQuietly(requestId: number): void {
  cancelAi(requestId).catch((failure: unknown) => {
    console.error("KI-Aufruf beim Schließen nicht abgebrochen", failure);
  });
}
