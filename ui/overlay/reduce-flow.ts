// The overlay flow as a pure transition function: one state and one event give the next
// state and the effects to run. No input or output happens here.
import { reduceAnswer, sendingAnswer, type AiMessage } from "../shared/ai";
import type { CaptureInProgress, FlowEvent, FlowResult, FlowState, Rect } from "./types";

/** An event that does not fit the state. */
export class FlowError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "FlowError";
  }
}

const keyNoticeText = "API-Schlüssel gespeichert. Neu aufnehmen, um ihn zu nutzen.";
/** Answer errors that a key stored in the keyring may cure. */
const keyErrorKinds = new Set(["missingKey", "keychain", "unauthorized"]);
const aiMessageTypes = new Set<string>(["started", "delta", "webSearch", "done", "error", "cancelled"]);

function unknownEvent(event: unknown): FlowError {
  return new FlowError(`unbekanntes Ereignis ${JSON.stringify(event)}`);
}

/** The capture in progress when the event comes in its expected step and names that capture. */
function expectCapture(state: FlowState, event: { type: string; captureId: number }, step: FlowState["step"]): CaptureInProgress {
  if (state.step !== step || state.capture === null) {
    throw new FlowError(`${event.type} im Zustand ${state.step}`);
  }
  if (state.capture.id !== event.captureId) {
    throw new FlowError(`${event.type} für Aufnahme ${event.captureId}, erwartet Aufnahme ${state.capture.id}`);
  }
  return state.capture;
}

/** A new shown capture with its first ask; the earlier one and its exchanges are dropped. */
export function startAnswering(state: FlowState, capture: CaptureInProgress, region: Rect | null): FlowResult {
  const generation = state.generation + 1;
  return {
    state: {
      step: "answering",
      capture: null,
      failure: null,
      notice: null,
      generation,
      shown: { captureId: capture.id, mode: capture.mode, turns: [], question: null, answer: sendingAnswer, generation },
    },
    effects: [{ type: "reveal" }, { type: "ask", captureId: capture.id, region, generation }],
  };
}

/** The panel shows the text in place of an answer. */
export function failFlow(state: FlowState, failure: string): FlowResult {
  return {
    state: { step: "failed", capture: null, shown: null, notice: null, failure, generation: state.generation },
    effects: [{ type: "reveal" }],
  };
}

export function reduceFlow(state: FlowState, event: FlowEvent): FlowResult {
  switch (event.type) {
    case "captureStarted": {
      if (state.capture !== null) {
        throw new FlowError(`Aufnahme ${event.captureId} gestartet, während Aufnahme ${state.capture.id} läuft`);
      }
      return { state: { ...state, step: "capturing", capture: { id: event.captureId, mode: event.mode } }, effects: [] };
    }
    case "captured": {
      const capture = expectCapture(state, event, "capturing");
      if (capture.mode === "fullscreen") return startAnswering(state, capture, null);
      return { state: { ...state, step: "selecting" }, effects: [] };
    }
    case "captureFailed": {
      // A capture whose start never reached the page fails all the same.
      if (state.capture !== null) expectCapture(state, event, "capturing");
      return failFlow(state, `Bildschirmaufnahme fehlgeschlagen: ${event.message}`);
    }
    case "selectionEnded": {
      const capture = expectCapture(state, event, "selecting");
      const result = event.result;
      switch (result?.kind) {
        case "selected":
          return startAnswering(state, capture, result.rect);
        case "cancelled": {
          const step = state.failure !== null ? "failed" : state.shown !== null ? "answering" : "idle";
          return { state: { ...state, step, capture: null }, effects: [] };
        }
        case "failed":
          return failFlow(state, `Bereichsauswahl fehlgeschlagen: ${result.message}`);
        default:
          throw unknownEvent(event);
      }
    }
    case "ai": {
      const shown = state.shown;
      if (shown === null || event.generation !== shown.generation) return { state, effects: [] };
      // A message kind the native side does not send changes nothing.
      if (!aiMessageTypes.has((event.event as { type?: unknown } | null)?.type as string)) return { state, effects: [] };
      const answer = reduceAnswer(shown.answer, event.event as AiMessage);
      return { state: { ...state, shown: { ...shown, answer } }, effects: [] };
    }
    case "keyChanged": {
      const source: unknown = event.source;
      if (source !== null && source !== "environment" && source !== "keychain") {
        throw new FlowError(`unbekannte Schlüsselquelle ${JSON.stringify(source)}`);
      }
      const answer = state.shown?.answer;
      const cured = source === "keychain" && answer?.status === "error" && keyErrorKinds.has(answer.error.kind);
      if (cured) return { state: { ...state, notice: keyNoticeText }, effects: [] };
      if (state.notice === null) return { state, effects: [] };
      return { state: { ...state, notice: null }, effects: [] };
    }
    default:
      throw unknownEvent(event);
  }
}
