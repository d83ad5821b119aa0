import { Badge } from "../shared/components/badge";
import type { VersionState } from "./updates/use-app-version";

/** The program's version in the page header. */
export function VersionBadge({ version }: { version: VersionState }) {
  if (version.state === "ready") return <Badge variant="secondary">v{version.version}</Badge>;
  if (version.state === "error") {
    return (
      <Badge variant="destructive" title={version.message}>
        Version unbekannt
      </Badge>
    );
  }
  return <Badge variant="outline">…</Badge>;
}
