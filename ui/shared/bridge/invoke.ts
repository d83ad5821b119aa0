import { ipcHost, postCommand } from "./transport";

export type InvokeArgs = Record<string, unknown>;

/**
 * Calls a program command (`selection_image`) or a shell command (`plugin:store|get`) with a
 * JSON argument object. Resolves with the answer (an ArrayBuffer for raw bytes); rejects with
 * the native side's rejection value unchanged (usually a text).
 */
export function invoke<T = unknown>(name: string, args: InvokeArgs = {}): Promise<T> {
  let body: string;
  try {
    body = JSON.stringify(args);
  } catch (error) {
    return Promise.reject(error);
  }
  return postCommand(name, body) as Promise<T>;
}

/**
 * The page end of a command's message stream. Create it before invoking the command and pass
 * it as an argument (`onEvent`): it serialises as "__CHANNEL__:<id>". Messages arrive in the
 * order the native side sent them. Call `close` once the stream has ended.
 */
export class Channel<T = unknown> {
  readonly id: number;
  #onmessage: (message: T) => void;
  #closed = false;

  constructor(onmessage?: (message: T) => void) {
    this.#onmessage = onmessage ?? (() => {});
    this.id = ipcHost().register((message) => {
      if (!this.#closed) this.#onmessage(message as T);
    });
  }

  get onmessage(): (message: T) => void {
    return this.#onmessage;
  }

  set onmessage(handler: (message: T) => void) {
    this.#onmessage = handler;
  }

  /** Stops delivery; later messages for this id are dropped. */
  close(): void {
    if (this.#closed) return;
    this.#closed = true;
    ipcHost().unregister(this.id);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}
