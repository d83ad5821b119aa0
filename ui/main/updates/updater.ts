// Thin calls of the shell's updater and process control (docs/bridge.md).
import { Channel, invoke } from "../../shared/bridge";

/** A newer version offered by the update endpoint; `rid` names it for the installation. */
export interface FoundUpdate {
  rid: number;
  version: string;
}

/** Progress of a download: `Started` (total size, when known), `Progress` per piece, `Finished`. */
export type DownloadEvent =
  | { event: "Started"; data?: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

/** Asks the endpoint for a newer version; null when there is none. */
export async function checkForUpdate(timeoutMs: number): Promise<FoundUpdate | null> {
  const answer = await invoke<FoundUpdate | null>("plugin:updater|check", { timeout: timeoutMs });
  return answer ?? null;
}

/** Downloads, verifies and installs the update; resolves once it is installed. */
export async function downloadAndInstall(update: FoundUpdate, onEvent: (event: DownloadEvent) => void): Promise<void> {
  const channel = new Channel<DownloadEvent>(onEvent);
  try {
    await invoke("plugin:updater|download_and_install", { rid: update.rid, onEvent: channel });
  } finally {
    channel.close();
  }
}

/** Starts the program again in place; only a failure ever answers. */
export async function restartProgram(): Promise<void> {
  await invoke("plugin:process|restart");
}
