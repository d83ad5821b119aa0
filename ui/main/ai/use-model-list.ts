// PLACEHOLDER until the AI tab lands: the provider's model list for the settings dialog.
import type { AiError, SelectableModel } from "../../shared/ai";

export type ModelList =
  | { state: "loading" }
  | { state: "ready"; models: SelectableModel[] }
  | { state: "noKey" }
  | { state: "error"; error: AiError };

export interface UseModelList {
  list: ModelList;
  reload: () => void;
  listenError: string | null;
}

export function useModelList(): UseModelList {
  return { list: { state: "loading" }, reload: () => undefined, listenError: null };
}
