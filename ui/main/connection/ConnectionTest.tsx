// PLACEHOLDER until the connection test lands.
import type { AskRequest } from "../../shared/ai";

export type ConnectionTestRequest = Omit<AskRequest, "imageBase64" | "text">;

export function ConnectionTest(_props: { request: ConnectionTestRequest }) {
  return <section aria-label="Verbindung testen" />;
}
