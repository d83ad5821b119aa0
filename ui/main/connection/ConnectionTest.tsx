// The connection test at the foot of the tab "KI": the built-in picture with the form's
// current values through `ai_ask`, the answer streamed below the button.
import type { AskRequest } from "../../shared/ai";
import { Button } from "../../shared/components/button";
import { ConnectionTestResult } from "./ConnectionTestResult";
import { testPictureBase64 } from "./test-picture";
import { useConnectionTest } from "./use-connection-test";

export type ConnectionTestRequest = Omit<AskRequest, "imageBase64" | "text">;

export function ConnectionTest({ request }: { request: ConnectionTestRequest }) {
  const { state, ask, cancel } = useConnectionTest();
  return (
    <section aria-label="Verbindung testen" className="flex flex-col gap-2">
      <div>
        {state.status === "streaming" ? (
          <Button type="button" variant="outline" size="sm" onClick={cancel}>
            Abbrechen
          </Button>
        ) : (
          <Button
            type="button"
            variant="secondary"
            size="sm"
            disabled={state.status === "sending"}
            onClick={() => ask({ ...request, imageBase64: testPictureBase64 })}
          >
            Verbindung testen
          </Button>
        )}
      </div>
      <ConnectionTestResult state={state} />
    </section>
  );
}
