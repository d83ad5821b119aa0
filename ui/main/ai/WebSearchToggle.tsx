import { Label } from "../../shared/components/label";
import { Switch } from "../../shared/components/switch";
import { effortAllowsWebSearch, type ReasoningEffort } from "../../shared/settings";

export interface WebSearchToggleProps {
  checked: boolean;
  effort: ReasoningEffort;
  onChange: (checked: boolean) => void;
}

/** The web-search switch; disabled (showing the draft's value) for an effort that cannot search. */
export function WebSearchToggle({ checked, effort, onChange }: WebSearchToggleProps) {
  const allowed = effortAllowsWebSearch(effort);
  return (
    <div className="flex items-start justify-between gap-4">
      <div className="flex min-w-0 flex-col gap-1">
        <Label htmlFor="web-search">Websuche</Label>
        <p id="web-search-hint" className="text-xs text-muted-foreground">
          {allowed
            ? "Die KI entscheidet selbst, ob sie sucht. Jede Suche kostet extra (rund 1 Cent) und verlängert die Antwort um einige Sekunden; gefundene Quellen stehen unter der Antwort."
            : `Nicht mit Denkaufwand „${effort}“ möglich.`}
        </p>
      </div>
      <Switch
        id="web-search"
        type="button"
        aria-describedby="web-search-hint"
        checked={checked}
        disabled={!allowed}
        onCheckedChange={onChange}
      />
    </div>
  );
}
