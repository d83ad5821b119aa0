// PLACEHOLDER until the AI tab lands.
import type { UseKeySource } from "./use-key-source";

export function ApiKeySection(_props: { keyStatus: UseKeySource }) {
  return <section aria-label="API-Schlüssel" />;
}
