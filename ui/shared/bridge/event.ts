import { invoke } from "./invoke";
import { ipcHost } from "./transport";

/** One delivered event: its name, the listener id it came through and its payload. */
export interface Event<T> {
  event: string;
  id: number;
  payload: T;
}

export type EventCallback<T> = (event: Event<T>) => void;

/** Ends a subscription; safe to call more than once. */
export type UnlistenFn = () => void;

/** Whose events a listener hears: every event it is sent (`Any`), or those addressed to one window label. */
export type EventTarget = { kind: "Any" } | { kind: "WebviewWindow"; label: string };

export interface ListenOptions {
  /** A window label (addressed to that window only) or a target; default: `Any`. */
  target?: string | EventTarget;
}

const EVENT_NAME = /^[A-Za-z0-9\-/:_]+$/;

function checkEventName(event: string): void {
  if (!EVENT_NAME.test(event)) {
    throw new Error(`Ungültiger Ereignisname „${event}“`);
  }
}

function toTarget(target: string | EventTarget | undefined): EventTarget {
  if (target === undefined) return { kind: "Any" };
  if (typeof target === "string") return { kind: "WebviewWindow", label: target };
  return target;
}

/**
 * Subscribes to an event. Resolves once the native side has registered the listener, with
 * the function that ends it; rejects (and delivers nothing) when it could not be registered.
 */
export async function listen<T>(
  event: string,
  handler: EventCallback<T>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  checkEventName(event);
  const host = ipcHost();
  let active = true;
  const handlerId = host.register((message) => {
    if (active) handler(message as Event<T>);
  });
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", {
      event,
      target: toTarget(options.target),
      handler: handlerId,
    });
  } catch (error) {
    active = false;
    host.unregister(handlerId);
    throw error;
  }
  return () => {
    if (!active) return;
    active = false;
    host.unregister(handlerId);
    invoke("plugin:event|unlisten", { event, eventId }).catch((error: unknown) => {
      console.warn("Abmelden fehlgeschlagen", event, error);
    });
  };
}

/** Like `listen`, but the subscription ends after the first delivered event. */
export async function once<T>(
  event: string,
  handler: EventCallback<T>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  let unlisten: UnlistenFn | undefined;
  let fired = false;
  unlisten = await listen<T>(
    event,
    (delivered) => {
      if (fired) return;
      fired = true;
      unlisten?.();
      handler(delivered);
    },
    options,
  );
  if (fired) unlisten();
  return unlisten;
}

/**
 * Tells the native side that this page has set the listeners it sets at start (whether they
 * came about or failed). Until then, events sent to its window that it does not listen for yet
 * wait for it, and those behind them too, however long the page takes; from then on one it
 * does not listen for is given up. Saying it again changes nothing.
 */
export async function eventsReady(): Promise<void> {
  await invoke("plugin:event|ready");
}

/** Sends an event to every window. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  checkEventName(event);
  await invoke("plugin:event|emit", { event, payload: payload ?? null });
}

/** Sends an event to the window with this label. */
export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  checkEventName(event);
  await invoke("plugin:event|emit_to", {
    target: { kind: "WebviewWindow", label },
    event,
    payload: payload ?? null,
  });
}
