// PLACEHOLDER until the AI tab lands: the key status of the settings dialog.
import type { AiError, KeySource } from "../../shared/ai";

export type KeyStatus =
  | { state: "loading" }
  | { state: "ready"; source: KeySource }
  | { state: "error"; error: AiError };

export interface UseKeySource {
  status: KeyStatus;
  refresh: () => void;
}

export function useKeySource(): UseKeySource {
  return { status: { state: "loading" }, refresh: () => undefined };
}
