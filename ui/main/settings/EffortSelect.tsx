import { Label } from "../../shared/components/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../../shared/components/select";
import { effortAllowsWebSearch, reasoningEfforts, type ReasoningEffort } from "../../shared/settings";

export interface EffortSelectProps {
  value: ReasoningEffort;
  webSearch: boolean;
  onChange: (effort: ReasoningEffort) => void;
}

/** The reasoning-effort choice; with web search on, the efforts it cannot go with are disabled. */
export function EffortSelect({ value, webSearch, onChange }: EffortSelectProps) {
  return (
    <div className="flex flex-col gap-2">
      <Label htmlFor="effort">Denkaufwand</Label>
      <Select value={value} onValueChange={(next) => onChange(next as ReasoningEffort)}>
        <SelectTrigger id="effort" type="button">
          <SelectValue />
        </SelectTrigger>
        <SelectContent position="popper">
          {reasoningEfforts.map((effort) => {
            const refused = webSearch && !effortAllowsWebSearch(effort);
            return (
              <SelectItem key={effort} value={effort} disabled={refused}>
                {refused ? `${effort} (ohne Websuche)` : effort}
              </SelectItem>
            );
          })}
        </SelectContent>
      </Select>
    </div>
  );
}
