import { eventsReady, getCurrentWindow, invoke, type UnlistenFn } from "../shared/bridge";
import type { SelectionResult } from "./types";

/** The selection page's only link to the native side. */
export interface SelectionPort {
  /** Follows "selection://start" addressed to this window; the handler gets the capture id. */
  onStart(handler: (captureId: number) => void): Promise<UnlistenFn>;
  /** Follows "selection://end" addressed to this window; the result is not read. */
  onEnd(handler: (captureId: number) => void): Promise<UnlistenFn>;
  /** Tells the native side that both subscriptions are in place (or failed). */
  ready(): Promise<void>;
  /** The frozen picture of a capture as JPEG bytes. */
  image(captureId: number): Promise<ArrayBuffer>;
  /** Asks the native side to show the selection window over the captured display. */
  show(captureId: number): Promise<void>;
  /** Ends the selection; answers false when it had already ended. */
  finish(captureId: number, result: SelectionResult): Promise<boolean>;
}

interface CapturePayload {
  captureId: number;
}

export const selectionPort: SelectionPort = {
  onStart: (handler) =>
    getCurrentWindow().listen<CapturePayload>("selection://start", (event) => handler(event.payload.captureId)),
  onEnd: (handler) =>
    getCurrentWindow().listen<CapturePayload>("selection://end", (event) => handler(event.payload.captureId)),
  ready: eventsReady,
  image: (captureId) => invoke<ArrayBuffer>("selection_image", { captureId }),
  show: async (captureId) => {
    await invoke("selection_show", { captureId });
  },
  finish: (captureId, result) => invoke<boolean>("selection_finish", { captureId, result }),
};
