// The lowest layer of the page side of the bridge: a command is one fetch POST to the
// command scheme, and messages from native code arrive through the callback registry that
// the window shell injects as `window.__TL_IPC__` before any page script runs.
// Everything here runs on the page's single script thread.

/** The callback registry injected by the window shell (see docs/bridge.md). */
export interface IpcHost {
  register(callback: (message: unknown) => void): number;
  unregister(id: number): void;
  deliver(id: number, message: unknown): void;
}

declare global {
  interface Window {
    __TL_IPC__?: IpcHost;
  }
}

export const COMMAND_BASE_URL = "ipc://localhost/";

/** The URL of one command; the name is percent-encoded as a single path segment. */
export function commandUrl(name: string): string {
  return COMMAND_BASE_URL + encodeURIComponent(name);
}

export function ipcHost(): IpcHost {
  const host = window.__TL_IPC__;
  if (!host) throw new Error("Brücke zum Programm fehlt (window.__TL_IPC__)");
  return host;
}

function isJson(contentType: string | null): boolean {
  return (contentType ?? "").toLowerCase().includes("json");
}

function isBytes(contentType: string | null): boolean {
  return (contentType ?? "").toLowerCase().includes("application/octet-stream");
}

function parseJson(text: string, name: string): unknown {
  if (text === "") return null;
  try {
    return JSON.parse(text);
  } catch (error) {
    throw new Error(`Antwort auf ${name} ist kein JSON: ${String(error)}`);
  }
}

/**
 * Sends one command and settles with its answer: the JSON value, an ArrayBuffer for a raw
 * bytes answer, or a rejection with exactly the value the native side answered (a text for
 * most commands, an object such as an AI error for others). A request that never reached the
 * native side rejects with an Error naming the command.
 */
export async function postCommand(name: string, body: string): Promise<unknown> {
  let response: Response;
  try {
    response = await fetch(commandUrl(name), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body,
    });
  } catch (error) {
    const text = error instanceof Error ? error.message : String(error);
    throw new Error(`Befehl ${name} nicht zustellbar: ${text}`);
  }
  const contentType = response.headers.get("Content-Type");
  if (response.ok) {
    if (isBytes(contentType)) return response.arrayBuffer();
    return parseJson(await response.text(), name);
  }
  const text = await response.text();
  if (isJson(contentType)) {
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      value = text || `Befehl ${name} fehlgeschlagen (HTTP ${response.status})`;
    }
    throw value;
  }
  throw text || `Befehl ${name} fehlgeschlagen (HTTP ${response.status})`;
}
