import type { ReactNode } from "react";
import { CheckIcon } from "lucide-react";

export interface ModelOptionProps {
  /** The element's id, which the list names as its active choice. */
  id: string;
  /** The model id, shown whole as the row's tooltip when the row cuts it. */
  model: string;
  /** The choice's index among all choices, and their number. */
  index: number;
  count: number;
  /** The row within its box (rows are `rowRem` high). */
  row: number;
  selected: boolean;
  active: boolean;
  onHover: (index: number) => void;
  onPick: (index: number) => void;
  children: ReactNode;
}

/** Each row of the open model list is this high, so a row's place follows from its number. */
export const rowRem = 2;

/** One model choice: a row of the open list, its id cut at the row's end when too long. */
export function ModelOption({ id, model, index, count, row, selected, active, onHover, onPick, children }: ModelOptionProps) {
  return (
    <div
      id={id}
      role="option"
      aria-selected={selected}
      aria-posinset={index + 1}
      aria-setsize={count}
      data-slot="select-item"
      data-active={active ? "" : undefined}
      className="absolute inset-x-0 flex h-8 cursor-default items-center rounded-sm pr-8 pl-2 text-sm select-none data-[active]:bg-accent data-[active]:text-accent-foreground"
      style={{ top: `${row * rowRem}rem` }}
      onPointerMove={() => {
        if (!active) onHover(index);
      }}
      onClick={() => onPick(index)}
    >
      <span className="truncate" title={model}>
        {children}
      </span>
      {selected && (
        <span className="absolute right-2 flex size-3.5 items-center justify-center">
          <CheckIcon aria-hidden="true" className="size-4" />
        </span>
      )}
    </div>
  );
}
