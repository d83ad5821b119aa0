// The model choice of the settings draft, fed by the provider's model list. A stored model
// that is not listed stays selectable, so it is never lost while the list loads or fails.
// The list may name any number of models: the open list draws only those in view.
import { useEffect, useId, useMemo, useState, type KeyboardEvent } from "react";
import { ChevronDownIcon } from "lucide-react";
import type { SelectableModel } from "../../shared/ai";
import { Alert } from "../../shared/components/alert";
import { Label } from "../../shared/components/label";
import { Popover, PopoverTrigger } from "../../shared/components/popover";
import { selectTriggerClassName } from "../../shared/components/select";
import { joinClassNames } from "../../shared/keys/class-names";
import { timelineMark } from "../../shared/timeline";
import { listedChoices, modelChoices, typeaheadMatch } from "./model-choices";
import { ModelListbox } from "./ModelListbox";
import { ModelListStatus } from "./ModelListStatus";
import { typesLetter, useTypeahead } from "./use-typeahead";
import type { ModelList } from "./use-model-list";

export interface ModelSelectProps {
  value: string;
  onChange: (model: string) => void;
  list: ModelList;
  listenError: string | null;
  onReload: () => void;
}

const noModels: readonly SelectableModel[] = [];
/** The keys that open the closed list, as on a native select. */
const openKeys = [" ", "Enter", "ArrowUp", "ArrowDown"];

export function ModelSelect({ value, onChange, list, listenError, onReload }: ModelSelectProps) {
  const models = list.state === "ready" ? list.models : noModels;
  const listed = useMemo(() => listedChoices(models), [models]);
  const choices = useMemo(() => modelChoices(value, listed), [value, listed]);
  const [open, setOpen] = useState(false);
  const typeahead = useTypeahead();
  const labelId = useId();

  // For the benchmarks (TL_TIMELINE): when a list that came has been drawn, on the wall clock in ms.
  useEffect(() => {
    if (list.state !== "ready") return;
    const at = (performance.timeOrigin + performance.now()).toFixed(1);
    timelineMark(`main: model list drawn (${list.models.length} models) at ${at}`);
  }, [list]);

  // Closed, typing chooses the matching model at once; the open keys open the list.
  const onTriggerKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    const typing = typeahead.typing();
    if (typesLetter(event) && !(event.key === " " && !typing)) {
      event.preventDefault();
      const match = typeaheadMatch(choices.ids, typeahead.add(event.key), choices.ids.indexOf(value));
      if (match !== null) onChange(choices.ids[match]!);
      return;
    }
    if (openKeys.includes(event.key)) {
      event.preventDefault();
      setOpen(true);
    }
  };

  return (
    <div className="flex min-w-0 flex-col gap-2">
      <Label htmlFor="model" id={labelId}>
        Modell
      </Label>
      <Popover open={open} onOpenChange={setOpen}>
        <PopoverTrigger asChild>
          <button
            type="button"
            id="model"
            role="combobox"
            aria-haspopup="listbox"
            data-slot="select-trigger"
            data-size="default"
            className={joinClassNames(selectTriggerClassName, "w-full")}
            onKeyDown={onTriggerKeyDown}
          >
            <span data-slot="select-value">{value}</span>
            <ChevronDownIcon aria-hidden="true" className="size-4 opacity-50" />
          </button>
        </PopoverTrigger>
        {open && (
          <ModelListbox
            choices={choices}
            value={value}
            labelId={labelId}
            noteDraft={list.state === "ready"}
            onPick={(model) => {
              setOpen(false);
              if (model !== value) onChange(model);
            }}
          />
        )}
      </Popover>
      <ModelListStatus list={list} onReload={onReload} />
      {listenError !== null && <Alert text={listenError} />}
    </div>
  );
}
