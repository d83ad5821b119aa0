import { AnswerMarkdown, SourceList, searchingText, type AnswerState } from "../../shared/ai";
import { Alert } from "../../shared/components/alert";

/** What a connection test has brought so far, under its button. */
export function ConnectionTestResult({ state }: { state: AnswerState }) {
  switch (state.status) {
    case "idle":
    case "sending":
      return null;
    case "cancelled":
      return (
        <p role="status" className="text-xs text-muted-foreground">
          Test abgebrochen.
        </p>
      );
    case "error":
      return <Alert text={state.error.message} />;
    case "streaming":
    case "answered":
      return (
        <div
          role="region"
          aria-live="polite"
          aria-label="Antwort"
          className="flex max-h-40 flex-col gap-2 overflow-y-auto rounded-md border border-border p-3"
        >
          {state.status === "streaming" && state.searching && (
            <p className="text-xs text-muted-foreground">{searchingText}</p>
          )}
          {state.status === "streaming" ? (
            <AnswerMarkdown text={state.text} />
          ) : (
            <>
              <AnswerMarkdown text={state.text} sources={state.sources} ended />
              <SourceList sources={state.sources} />
            </>
          )}
        </div>
      );
  }
}
