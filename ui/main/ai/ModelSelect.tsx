// The model choice of the settings draft, fed by the provider's model list. A stored model
// that is not listed stays selectable, so it is never lost while the list loads or fails.
import { Alert } from "../../shared/components/alert";
import { Label } from "../../shared/components/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../../shared/components/select";
import { ModelGroup } from "./ModelGroup";
import { ModelListStatus } from "./ModelListStatus";
import type { ModelList } from "./use-model-list";

export interface ModelSelectProps {
  value: string;
  onChange: (model: string) => void;
  list: ModelList;
  listenError: string | null;
  onReload: () => void;
}

export function ModelSelect({ value, onChange, list, listenError, onReload }: ModelSelectProps) {
  const models = list.state === "ready" ? list.models : [];
  const listed = models.some((model) => model.id === value);
  // An empty value is no choice of its own: the trigger then stays blank.
  const showDraft = value !== "" && !listed;
  return (
    <div className="flex min-w-0 flex-col gap-2">
      <Label htmlFor="model">Modell</Label>
      <Select value={value} onValueChange={onChange}>
        <SelectTrigger id="model" className="w-full">
          <SelectValue />
        </SelectTrigger>
        <SelectContent position="popper" className="max-h-[min(18rem,var(--radix-select-content-available-height))]">
          {showDraft && (
            <SelectItem value={value}>
              {value}
              {list.state === "ready" && <span className="text-muted-foreground"> nicht in der Liste</span>}
            </SelectItem>
          )}
          <ModelGroup models={models.filter((model) => !model.snapshot)} />
          <ModelGroup models={models.filter((model) => model.snapshot)} label="Feste Versionen" />
        </SelectContent>
      </Select>
      <ModelListStatus list={list} onReload={onReload} />
      {listenError !== null && <Alert text={listenError} />}
    </div>
  );
}
