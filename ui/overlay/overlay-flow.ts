// The object that holds the overlay flow's state, applies events, runs their effects and
// tells the view of every change. Everything runs on the page's one thread.
import { normalizeAiError, type AiMessage } from "../shared/ai";
import { failureText } from "../shared/failure-text";
import { ListenerSet } from "./listeners";
import { startFollowUp } from "./follow-up";
import { failFlow, reduceFlow } from "./reduce-flow";
import {
  initialFlowState,
  type AskSettings,
  type FlowEffect,
  type FlowEvent,
  type FlowPort,
  type FlowResult,
  type FlowState,
  type MessageHandler,
} from "./types";

type Call = (settings: AskSettings, onMessage: MessageHandler) => Promise<void>;

export class OverlayFlow {
  #state: FlowState = initialFlowState;
  readonly #listeners = new ListenerSet();
  readonly #port: FlowPort;

  constructor(port: FlowPort) {
    this.#port = port;
  }

  subscribe = this.#listeners.subscribe;

  getSnapshot = (): FlowState => this.#state;

  /** Applies one event; a misfit fails the flow visibly and never reaches the caller. */
  dispatch = (event: FlowEvent): void => {
    if (event.type === "captureStarted") this.#prepareSettings();
    let result: FlowResult;
    try {
      result = reduceFlow(this.#state, event);
    } catch (error) {
      console.error("Ablauffehler", event, error);
      result = failFlow(this.#state, `Interner Ablauffehler: ${failureText(error)}`);
    }
    this.#apply(result);
  };

  /** Starts a follow-up exchange; false when none may be sent now. */
  followUp = (text: string): boolean => {
    const result = startFollowUp(this.#state, text);
    if (result === undefined) return false;
    this.#apply(result);
    return true;
  };

  #prepareSettings(): void {
    try {
      this.#port.prepareAskSettings?.();
    } catch (error) {
      console.error("Einstellungen nicht vorab gelesen", error);
    }
  }

  /**
   * The effects start before the view hears of the new state: the view renders in a microtask
   * queued when it is told, and an ask whose settings are already read goes out in the
   * microtask its start queued, ahead of that render (and of the layout it forces).
   */
  #apply(result: FlowResult): void {
    this.#state = result.state;
    for (const effect of result.effects) this.run(effect);
    this.#listeners.notify();
  }

  set(state: FlowState): void {
    this.#state = state;
    this.#listeners.notify();
  }

  run(effect: FlowEffect): void {
    switch (effect.type) {
      case "reveal":
        try {
          Promise.resolve(this.#port.reveal()).catch((error: unknown) => console.error("Overlay nicht gezeigt", error));
        } catch (error) {
          console.error("Overlay nicht gezeigt", error);
        }
        return;
      case "ask": {
        const { captureId, region } = effect;
        void this.send(effect.generation, (settings, onMessage) => this.#port.ask({ captureId, region, ...settings }, onMessage));
        return;
      }
      case "followUp": {
        const { captureId, history, question } = effect;
        void this.send(effect.generation, (settings, onMessage) =>
          this.#port.followUp({ captureId, history, question, ...settings }, onMessage),
        );
        return;
      }
    }
  }

  /** Reads the settings afresh and makes the call; every message is tagged with the generation. */
  async send(generation: number, call: Call): Promise<void> {
    const onMessage = (message: AiMessage) => this.dispatch({ type: "ai", generation, event: message });
    let settings: AskSettings;
    try {
      settings = await this.#port.askSettings();
    } catch (failure) {
      onMessage({
        type: "error",
        error: { kind: "invalidInput", message: `Einstellungen nicht nutzbar: ${failureText(failure)}` },
      });
      return;
    }
    try {
      await call(settings, onMessage);
    } catch (failure) {
      onMessage({ type: "error", error: normalizeAiError(failure) });
    }
  }
}
