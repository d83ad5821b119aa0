import { keySourceLabels } from "../../shared/ai";
import { Badge } from "../../shared/components/badge";
import type { KeyStatus } from "./use-key-source";

/** Where the key in effect comes from, beside the key field's label. */
export function KeySourceBadge({ status }: { status: KeyStatus }) {
  switch (status.state) {
    case "loading":
      return <span data-slot="key-source-badge" />;
    case "ready":
      return <Badge variant="secondary">Quelle: {keySourceLabels[status.source]}</Badge>;
    case "error":
      return (
        <Badge variant="destructive">{status.error.kind === "keychain" ? "Schlüsselbund-Fehler" : "Kein Schlüssel"}</Badge>
      );
  }
}
