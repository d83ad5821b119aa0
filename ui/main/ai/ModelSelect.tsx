// PLACEHOLDER until the AI tab lands.
import type { ModelList } from "./use-model-list";

export interface ModelSelectProps {
  value: string;
  onChange: (model: string) => void;
  list: ModelList;
  listenError: string | null;
  onReload: () => void;
}

export function ModelSelect(_props: ModelSelectProps) {
  return <div data-placeholder="model" />;
}
