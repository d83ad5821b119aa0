// A fake of the native side at the page's lowest transport, for unit tests: it answers the
// fetch POSTs to the command scheme and provides the callback registry `window.__TL_IPC__`.
import { vi } from "vitest";
import type { IpcHost } from "../../shared/bridge/transport";

export interface RecordedCall {
  name: string;
  args: Record<string, unknown>;
  url: string;
  method: string;
}

export type Answer =
  | { value: unknown }
  | { bytes: Uint8Array }
  | { reject: unknown; status?: number }
  | { rejectText: string; status?: number }
  | { networkError: string };

export type Responder = (call: RecordedCall) => Answer | Promise<Answer>;

function jsonResponse(value: unknown, status: number): Response {
  return new Response(JSON.stringify(value), {
    status,
    headers: { "Content-Type": "application/json", "Access-Control-Allow-Origin": "app://localhost" },
  });
}

export class FakeNative {
  readonly calls: RecordedCall[] = [];
  readonly callbacks = new Map<number, (message: unknown) => void>();
  private next = 1;
  private responders = new Map<string, Responder>();

  constructor() {
    const host: IpcHost = {
      register: (callback) => {
        const id = this.next++;
        this.callbacks.set(id, callback);
        return id;
      },
      unregister: (id) => {
        this.callbacks.delete(id);
      },
      deliver: (id, message) => {
        this.callbacks.get(id)?.(message);
      },
    };
    Object.defineProperty(window, "__TL_IPC__", { value: host, configurable: true, writable: true });
    vi.stubGlobal("fetch", (input: string, init?: RequestInit) => this.handle(input, init));
  }

  on(name: string, responder: Responder | Answer): this {
    this.responders.set(name, typeof responder === "function" ? responder : () => responder);
    return this;
  }

  /** Native → page: what `deliver(id, message)` does in the real shell. */
  deliver(id: number, message: unknown): void {
    window.__TL_IPC__!.deliver(id, message);
  }

  callsOf(name: string): RecordedCall[] {
    return this.calls.filter((call) => call.name === name);
  }

  dispose(): void {
    vi.unstubAllGlobals();
    delete (window as { __TL_IPC__?: IpcHost }).__TL_IPC__;
  }

  private async handle(input: string, init?: RequestInit): Promise<Response> {
    const url = String(input);
    const prefix = "ipc://localhost/";
    if (!url.startsWith(prefix)) throw new TypeError(`unexpected fetch ${url}`);
    const name = decodeURIComponent(url.slice(prefix.length));
    const args = JSON.parse(String(init?.body ?? "{}")) as Record<string, unknown>;
    const call = { name, args, url, method: init?.method ?? "GET" };
    this.calls.push(call);
    const responder = this.responders.get(name);
    const answer: Answer = responder ? await responder(call) : { reject: `Command ${name} not found`, status: 404 };
    if ("networkError" in answer) throw new TypeError(answer.networkError);
    if ("bytes" in answer) {
      return new Response(answer.bytes as unknown as BodyInit, { status: 200, headers: { "Content-Type": "application/octet-stream" } });
    }
    if ("rejectText" in answer) {
      return new Response(answer.rejectText, { status: answer.status ?? 500, headers: { "Content-Type": "text/plain" } });
    }
    if ("reject" in answer) return jsonResponse(answer.reject, answer.status ?? 400);
    return jsonResponse(answer.value, 200);
  }
}
