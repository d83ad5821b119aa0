// PLACEHOLDER until the AI tab lands.
import type { ReasoningEffort } from "../../shared/settings";

export interface WebSearchToggleProps {
  checked: boolean;
  effort: ReasoningEffort;
  onChange: (checked: boolean) => void;
}

export function WebSearchToggle(_props: WebSearchToggleProps) {
  return <div data-placeholder="web-search" />;
}
