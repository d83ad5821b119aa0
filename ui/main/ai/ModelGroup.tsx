import type { SelectableModel } from "../../shared/ai";
import { SelectGroup, SelectItem, SelectLabel } from "../../shared/components/select";

/** One group of model choices in the native order; nothing when the group is empty. */
export function ModelGroup({ models, label }: { models: readonly SelectableModel[]; label?: string }) {
  if (models.length === 0) return null;
  return (
    <SelectGroup>
      {label !== undefined && <SelectLabel>{label}</SelectLabel>}
      {models.map((model) => (
        <SelectItem key={model.id} value={model.id}>
          {model.id}
        </SelectItem>
      ))}
    </SelectGroup>
  );
}
