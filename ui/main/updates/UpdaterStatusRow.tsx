// The update row at the foot of the main page.
import { Button } from "../../shared/components/button";
import { joinClassNames } from "../../shared/keys";
import { updaterStatusLabel } from "./status-label";
import type { UseUpdater } from "./use-updater";

export { updaterStatusLabel };

export function UpdaterStatusRow({ updater }: { updater: UseUpdater }) {
  const { state, checkNow, install } = updater;
  const labelClass =
    state.kind === "error" ? "text-destructive" : state.kind === "available" ? "text-foreground" : "text-muted-foreground";
  return (
    <div role="status" aria-live="polite" className="flex flex-col gap-1 text-[13px]">
      <div className="flex min-h-8 items-center justify-between gap-3 [&>button]:shrink-0">
        <span className={joinClassNames("flex min-w-0 items-center gap-2", labelClass)}>
          {state.kind === "available" && <span aria-hidden="true" className="size-2 shrink-0 rounded-full bg-info" />}
          <span className="min-w-0 truncate">{updaterStatusLabel(state)}</span>
        </span>
        {state.kind === "available" && (
          <Button type="button" size="sm" onClick={install}>
            Installieren und neu starten
          </Button>
        )}
        {state.kind === "up-to-date" && (
          <Button type="button" variant="outline" size="sm" onClick={checkNow}>
            Nach Updates suchen
          </Button>
        )}
        {state.kind === "error" && (
          <Button type="button" variant="outline" size="sm" onClick={checkNow}>
            Erneut prüfen
          </Button>
        )}
      </div>
      {state.kind === "downloading" && state.percent !== null && (
        <div
          role="progressbar"
          aria-label="Download"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={state.percent}
          className="h-1 w-full overflow-hidden rounded-full bg-muted"
        >
          <div className="h-full bg-info" style={{ width: `${state.percent}%` }} />
        </div>
      )}
      {/* A failure's text is shown whole: what it quotes from the update server is cut where the
          text is made, so it stays a few lines. A run without blanks (an address, a version) is
          broken wherever the line ends. */}
      {state.kind === "error" && <p className="text-xs wrap-anywhere text-muted-foreground">{state.message}</p>}
    </div>
  );
}
