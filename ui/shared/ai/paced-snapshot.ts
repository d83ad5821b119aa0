// A store's snapshot as the view draws it: changes that only extend a streamed answer are
// drawn at most once a frame (see DrawPacer); every other change is drawn at once, so an
// answer's end shows complete straight away.
import { useMemo, useSyncExternalStore } from "react";
import { flushSync } from "react-dom";
import { DrawPacer } from "./draw-pacer";

export interface SnapshotSource<T> {
  subscribe: (listener: () => void) => () => void;
  getSnapshot: () => T;
}

/** True when going from the drawn state to the next may wait for a frame. */
export type Deferrable<T> = (drawn: T, next: T) => boolean;
/** How many characters of new text the next state holds beyond the drawn one. */
export type Waiting<T> = (drawn: T, next: T) => number;

/** New text of this many characters waiting is drawn as soon as the last draw's rest is over. */
export const soonChars = 4096;

export class PacedSnapshot<T> {
  readonly #source: SnapshotSource<T>;
  readonly #deferrable: Deferrable<T>;
  readonly #waiting: Waiting<T> | undefined;
  readonly #listeners = new Set<() => void>();
  readonly #pacer: DrawPacer;
  #drawn: T;
  #unsubscribe: (() => void) | null = null;

  constructor(source: SnapshotSource<T>, deferrable: Deferrable<T>, waiting?: Waiting<T>) {
    this.#source = source;
    this.#deferrable = deferrable;
    this.#waiting = waiting;
    this.#drawn = source.getSnapshot();
    this.#pacer = new DrawPacer(() => {
      this.#drawn = this.#source.getSnapshot();
      // Drawn now, within this frame: the pacer times the work.
      flushSync(() => this.#notify());
    });
  }

  subscribe = (listener: () => void): (() => void) => {
    const entry = () => listener();
    this.#listeners.add(entry);
    if (this.#unsubscribe === null) {
      this.#unsubscribe = this.#source.subscribe(this.#changed);
      // What changed before is drawn by the view, which reads the snapshot after subscribing.
      this.#drawn = this.#source.getSnapshot();
    }
    return () => {
      this.#listeners.delete(entry);
      if (this.#listeners.size === 0) this.#stop();
    };
  };

  getSnapshot = (): T => this.#drawn;

  #changed = (): void => {
    const next = this.#source.getSnapshot();
    if (next === this.#drawn) return;
    if (this.#deferrable(this.#drawn, next)) {
      this.#pacer.later(this.#waiting !== undefined && this.#waiting(this.#drawn, next) >= soonChars);
      return;
    }
    this.#pacer.cancel();
    this.#drawn = next;
    this.#notify();
  };

  #notify(): void {
    for (const listener of [...this.#listeners]) listener();
  }

  #stop(): void {
    this.#pacer.cancel();
    this.#unsubscribe?.();
    this.#unsubscribe = null;
  }
}

/** The source's snapshot, paced by `deferrable` (and drawn soon when `waiting` says much text is). */
export function usePacedSnapshot<T>(source: SnapshotSource<T>, deferrable: Deferrable<T>, waiting?: Waiting<T>): T {
  const paced = useMemo(() => new PacedSnapshot(source, deferrable, waiting), [source, deferrable, waiting]);
  return useSyncExternalStore(paced.subscribe, paced.getSnapshot);
}
