// The window's capture, selection and key events as flow events.
import { listen, type UnlistenFn } from "../shared/bridge";
import { keyChangedEvent } from "../shared/ai";
import type { FlowEvent } from "./types";
import { listenOnOverlay } from "./window-port";

const windowEvents = [
  ["capture://started", "captureStarted"],
  ["capture://captured", "captured"],
  ["capture://failed", "captureFailed"],
  ["selection://end", "selectionEnded"],
] as const;

/**
 * Subscribes to the five events at once. Resolves, when all are in place, to one function
 * that removes them all; when one fails, the others are removed and the call fails.
 */
export async function subscribeCapture(dispatch: (event: FlowEvent) => void): Promise<UnlistenFn> {
  const requests: Promise<UnlistenFn>[] = windowEvents.map(([name, type]) =>
    listenOnOverlay<Record<string, unknown>>(name, (payload) => dispatch({ ...payload, type } as FlowEvent)),
  );
  // Sent to every window.
  requests.push(
    listen<{ source?: unknown }>(keyChangedEvent, (event) =>
      dispatch({ type: "keyChanged", source: event.payload?.source ?? null } as FlowEvent),
    ),
  );
  const settled = await Promise.allSettled(requests);
  const made = settled.flatMap((result) => (result.status === "fulfilled" ? [result.value] : []));
  const failed = settled.find((result) => result.status === "rejected");
  const removeAll = () => {
    for (const unlisten of made) unlisten();
  };
  if (failed !== undefined) {
    removeAll();
    throw (failed as PromiseRejectedResult).reason;
  }
  return removeAll;
}
