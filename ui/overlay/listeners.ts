/** The listeners of a snapshot store, in the shape React's `useSyncExternalStore` subscribes. */
export class ListenerSet {
  readonly #entries = new Set<() => void>();

  /** A wrapper per call, so the same function may subscribe twice and leave once. */
  subscribe = (listener: () => void): (() => void) => {
    const entry = () => listener();
    this.#entries.add(entry);
    return () => {
      this.#entries.delete(entry);
    };
  };

  notify(): void {
    for (const entry of [...this.#entries]) entry();
  }
}
