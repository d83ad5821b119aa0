// The overlay controller: runs every operation on the overlay window strictly one after
// another, keeps the window's state for the view and records errors and lasting faults.
import { failureText } from "../shared/failure-text";
import { ListenerSet } from "./listeners";
import { affinityBadge, type AffinityBadge } from "./affinity";
import { defaultCorner, type Bounds, type Corner } from "./placement";
import type { OverlayWindowPort } from "./window-port";

export interface ControllerState {
  visible: boolean;
  /** The writing mode is on. */
  interactive: boolean;
  /** The corner of the last successful placement. */
  corner: Corner;
  /** The last capture-exclusion check; null until the first one ends. */
  capture: AffinityBadge | null;
  /** The failure of the last operation; cleared when the next one starts. */
  error: string | null;
  /** Lasting problems of the page, each once. */
  faults: readonly string[];
}

export const initialControllerState: ControllerState = Object.freeze({
  visible: false,
  interactive: false,
  corner: defaultCorner,
  capture: null,
  error: null,
  faults: Object.freeze([]) as readonly string[],
});

export class OverlayController {
  #state: ControllerState = initialControllerState;
  readonly #listeners = new ListenerSet();
  readonly #port: OverlayWindowPort;
  #queue: Promise<void> = Promise.resolve();
  #placed: Bounds | null = null;
  #wanted: Corner = defaultCorner;

  constructor(port: OverlayWindowPort) {
    this.#port = port;
  }

  subscribe = this.#listeners.subscribe;

  getSnapshot = (): ControllerState => this.#state;

  reportError = (text: string): void => {
    this.#update({ error: text });
  };

  reportFault = (text: string): void => {
    if (this.#state.faults.includes(text)) return;
    this.#update({ faults: [...this.#state.faults, text] });
  };

  refreshCapture = (): Promise<void> => this.#run(() => this.#readCapture());

  toggleVisible = (): Promise<void> => this.#run(() => (this.#state.visible ? this.#hideNow() : this.#show()));

  toggleInteractive = (): Promise<void> =>
    this.#run(async () => {
      if (!this.#state.visible) await this.#show();
      await this.#switchMode(!this.#state.interactive);
    });

  leaveInteractive = (): Promise<void> =>
    this.#run(async () => {
      if (this.#state.interactive) await this.#switchMode(false);
    });

  hide = (): Promise<void> => this.#run(() => this.#hideNow());

  /** Shows a hidden overlay; a shown one is neither moved nor raised. */
  reveal = (): Promise<void> =>
    this.#run(async () => {
      if (!this.#state.visible) await this.#show();
    });

  moveToCorner = (corner: Corner): Promise<void> =>
    this.#run(async () => {
      if (!this.#state.visible) {
        await this.#show(corner);
        return;
      }
      try {
        this.#placedAt(corner, await this.#port.placeOnWindowMonitor(corner));
      } catch (failure) {
        this.#update({ error: `Overlay nicht verschoben: ${failureText(failure)}` });
      }
    });

  #update(patch: Partial<ControllerState>): void {
    const changed = (Object.keys(patch) as (keyof ControllerState)[]).some((key) => patch[key] !== this.#state[key]);
    if (!changed) return;
    this.#state = { ...this.#state, ...patch };
    this.#listeners.notify();
  }

  /** Appends an operation to the chain; the handle completes when it has ended and never fails. */
  #run(operation: () => Promise<void>): Promise<void> {
    const next = this.#queue.then(async () => {
      this.#update({ error: null });
      try {
        await operation();
      } catch (failure) {
        this.#update({ error: failureText(failure) });
      }
    });
    this.#queue = next;
    return next;
  }

  #placedAt(corner: Corner, bounds: Bounds): void {
    this.#placed = bounds;
    this.#wanted = corner;
    this.#update({ corner });
  }

  async #show(corner: Corner = this.#wanted): Promise<void> {
    try {
      this.#placedAt(corner, await this.#port.placeOnCursorMonitor(corner));
    } catch (failure) {
      // Shown anyway, at the earlier bounds when there are any.
      this.#update({ error: `Overlay nicht positioniert: ${failureText(failure)}` });
    }
    await this.#port.setInteractive(false);
    await this.#port.showOverlay();
    this.#update({ visible: true, interactive: false });
    try {
      await this.#port.forceTopmost();
      if (this.#placed !== null) await this.#port.applyBounds(this.#placed);
    } finally {
      await this.#readCapture();
    }
  }

  async #switchMode(on: boolean): Promise<void> {
    try {
      await this.#port.setInteractive(on);
      this.#update({ interactive: on });
    } catch (failure) {
      let message = `Modus nicht gewechselt: ${failureText(failure)}`;
      try {
        await this.#port.setInteractive(this.#state.interactive);
      } catch (undo) {
        message += `; Zurücksetzen scheiterte: ${failureText(undo)}`;
      }
      await this.#readCapture();
      throw new Error(message);
    }
    await this.#readCapture();
  }

  async #hideNow(): Promise<void> {
    if (this.#state.interactive) {
      // The focus goes back to the application in front before the window goes.
      await this.#port.setInteractive(false);
      this.#update({ interactive: false });
    }
    await this.#port.hideOverlay();
    this.#update({ visible: false, interactive: false });
  }

  async #readCapture(): Promise<void> {
    let badge: AffinityBadge;
    try {
      badge = affinityBadge(await this.#port.readCaptureAffinity());
    } catch (failure) {
      badge = affinityBadge({ kind: "error", message: failureText(failure) });
    }
    this.#update({ capture: badge });
  }
}
