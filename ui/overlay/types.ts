// The overlay flow's records: its state, the events it takes and the effects it asks for.
import type { AiMessage, AnswerState } from "../shared/ai";

export type CaptureMode = "region" | "fullscreen";
export type FlowStep = "idle" | "capturing" | "selecting" | "answering" | "failed";

import type { Rect, SelectionResult } from "../shared/selection-result";

export type { Rect, SelectionResult };

/** One finished exchange of a capture; the first ask has no question. */
export interface Turn {
  question: string | null;
  answer: string;
}

export interface CaptureInProgress {
  id: number;
  mode: CaptureMode;
}

/** The capture whose answer the panel shows. */
export interface ShownCapture {
  captureId: number;
  mode: CaptureMode;
  turns: Turn[];
  question: string | null;
  answer: AnswerState;
  generation: number;
}

export interface FlowState {
  step: FlowStep;
  capture: CaptureInProgress | null;
  shown: ShownCapture | null;
  failure: string | null;
  generation: number;
  notice: string | null;
}

export type KeySourceValue = "environment" | "keychain" | null;

export type FlowEvent =
  | { type: "captureStarted"; captureId: number; mode: CaptureMode }
  | { type: "captured"; captureId: number }
  | { type: "captureFailed"; captureId: number; message: string }
  | { type: "selectionEnded"; captureId: number; result: SelectionResult }
  | { type: "keyChanged"; source: KeySourceValue }
  | { type: "ai"; generation: number; event: AiMessage };

export type FlowEffect =
  | { type: "reveal" }
  | { type: "ask"; captureId: number; region: Rect | null; generation: number }
  | { type: "followUp"; captureId: number; generation: number; history: Turn[]; question: string };

export interface FlowResult {
  state: FlowState;
  effects: FlowEffect[];
}

/** The four request fields taken from the stored settings. */
export interface AskSettings {
  model: string;
  reasoningEffort: string;
  instructions: string;
  webSearch: boolean;
}

export interface CaptureAskRequest extends AskSettings {
  captureId: number;
  region: Rect | null;
}

export interface CaptureFollowUpRequest extends AskSettings {
  captureId: number;
  question: string;
  history: Turn[];
}

export type MessageHandler = (message: AiMessage) => void;

/** What the flow needs of the world; the bootstrap binds the real calls. */
export interface FlowPort {
  askSettings(): Promise<AskSettings>;
  /** A capture began: the settings of its ask may be read now (see `AskSettingsReader`). */
  prepareAskSettings?(): void;
  ask(request: CaptureAskRequest, onMessage: MessageHandler): Promise<void>;
  followUp(request: CaptureFollowUpRequest, onMessage: MessageHandler): Promise<void>;
  reveal(): Promise<void> | void;
}

export type ViewState = "idle" | "capturing" | "selecting" | "prompting" | "streaming" | "answered" | "error";

export const initialFlowState: FlowState = Object.freeze({
  step: "idle",
  capture: null,
  shown: null,
  failure: null,
  generation: 0,
  notice: null,
}) as FlowState;
