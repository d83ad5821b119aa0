import type { ReactNode } from "react";
import type { ChoiceGroup } from "./model-choices";
import { rowRem } from "./ModelOption";

export interface ModelGroupProps {
  group: ChoiceGroup;
  /** The rows of the whole list that are drawn: from `from` up to `to` (not included). */
  from: number;
  to: number;
  /** A choice to draw even outside those rows (the active one, which the list names). */
  keep: number;
  labelId: string;
  /** Draws choice `index` at `row` within the group's box. */
  option: (index: number, row: number) => ReactNode;
}

/**
 * One group of model choices in the native order, with its heading when it has one. Only the
 * part of it within the drawn rows is drawn; the group's box keeps its whole height.
 */
export function ModelGroup({ group, from, to, keep, labelId, option }: ModelGroupProps) {
  const headings = group.label === undefined ? 0 : 1;
  const rows = headings + group.count;
  const kept = keep - group.first;
  const keeps = kept >= 0 && kept < group.count;
  if (group.count === 0 || ((group.row >= to || group.row + rows <= from) && !keeps)) return null;
  const firstShown = Math.max(from - group.row - headings, 0);
  const endShown = Math.min(to - group.row - headings, group.count);
  const shown: ReactNode[] = [];
  if (keeps && kept < firstShown) shown.push(option(keep, headings + kept));
  for (let k = firstShown; k < endShown; k++) shown.push(option(group.first + k, headings + k));
  if (keeps && kept >= Math.max(endShown, firstShown)) shown.push(option(keep, headings + kept));
  return (
    <div
      role="group"
      aria-labelledby={group.label === undefined ? undefined : labelId}
      data-slot="select-group"
      className="absolute inset-x-0"
      style={{ top: `${group.row * rowRem}rem`, height: `${rows * rowRem}rem` }}
    >
      {group.label !== undefined && (
        <div
          id={labelId}
          data-slot="select-label"
          className="absolute inset-x-0 top-0 flex h-8 items-center px-2 text-xs text-muted-foreground"
        >
          {group.label}
        </div>
      )}
      {shown}
    </div>
  );
}
