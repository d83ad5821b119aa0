// The open model list. A provider may list any number of models, so the list draws only the rows
// in view (and a few around them): every row is equally high, the list keeps the full height for
// its scroll bar, and scrolling, the keys and typing bring any model into view. Focus sits on the
// list, which names its active choice; the keys are those of a native select.
import { useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { PopoverContent } from "../../shared/components/popover";
import { rowOf, typeaheadMatch, type ModelChoices } from "./model-choices";
import { ModelGroup } from "./ModelGroup";
import { ModelOption, rowRem } from "./ModelOption";
import { typesLetter, useTypeahead } from "./use-typeahead";

export interface ModelListboxProps {
  choices: ModelChoices;
  /** The draft's model. */
  value: string;
  labelId: string;
  /** Whether the draft's model, when not listed, is noted "nicht in der Liste". */
  noteDraft: boolean;
  onPick: (model: string) => void;
}

/** The list is at most this high; rows beyond it scroll. */
const viewRem = 18;
/** The list's inner spacing above the first and below the last row. */
const padRem = 0.25;
/** Rows drawn beyond each edge of the view, so that a quick scroll finds them drawn. */
const overscan = 6;

function remPx(): number {
  const size = parseFloat(getComputedStyle(document.documentElement).fontSize);
  return size > 0 ? size : 16;
}

export function ModelListbox({ choices, value, labelId, noteDraft, onPick }: ModelListboxProps) {
  const { ids, rows } = choices;
  const baseId = useId();
  const typeahead = useTypeahead();
  const rem = useMemo(remPx, []);
  const rowPx = rowRem * rem;
  const padPx = padRem * rem;
  const [view, setView] = useState(viewRem * rem);
  const selected = useMemo(() => ids.indexOf(value), [ids, value]);
  const [chosen, setActive] = useState(() => Math.max(selected, 0));
  // The list may have become shorter while open (a reload).
  const active = Math.min(chosen, ids.length - 1);
  const maxScroll = Math.max(0, 2 * padPx + rows * rowPx - view);
  // Opened with the selected choice in the middle of the view.
  const [scrollTop, setScrollTop] = useState(() =>
    Math.min(Math.max(0, padPx + rowOf(choices, Math.max(selected, 0)) * rowPx - (view - rowPx) / 2), maxScroll),
  );
  const list = useRef<HTMLDivElement>(null);
  // A scroll position set by the keys, for the element to take on.
  const wanted = useRef<number | null>(scrollTop);

  useLayoutEffect(() => {
    const element = list.current;
    if (element === null) return;
    if (element.clientHeight > 0 && element.clientHeight !== view) setView(element.clientHeight);
    if (wanted.current !== null) {
      element.scrollTop = wanted.current;
      wanted.current = null;
    }
  });

  const moveTo = (index: number) => {
    if (ids.length === 0) return;
    const next = Math.min(Math.max(index, 0), ids.length - 1);
    setActive(next);
    const row = rowOf(choices, next);
    const top = padPx + row * rowPx;
    // The first choice of a group with a heading brings the heading along.
    const headed = choices.groups.some((group) => group.label !== undefined && group.first === next);
    const from = headed ? top - rowPx : top;
    let target = scrollTop;
    if (from < target) target = from - padPx <= 0 ? 0 : from;
    if (top + rowPx > target + view) target = top + rowPx + padPx - view;
    target = Math.min(Math.max(target, 0), maxScroll);
    if (target !== scrollTop) {
      wanted.current = target;
      setScrollTop(target);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const typing = typeahead.typing();
    if (event.key === "Tab") {
      event.preventDefault();
      return;
    }
    if (event.key === "Enter" || (event.key === " " && !typing)) {
      event.preventDefault();
      if (active >= 0) onPick(ids[active]!);
      return;
    }
    if (typesLetter(event)) {
      const match = typeaheadMatch(ids, typeahead.add(event.key), active);
      if (match !== null) moveTo(match);
      return;
    }
    const page = Math.max(1, Math.floor(view / rowPx) - 1);
    const keys: Record<string, number> = {
      ArrowDown: active + 1,
      ArrowUp: active - 1,
      Home: 0,
      End: ids.length - 1,
      PageDown: active + page,
      PageUp: active - page,
    };
    if (!(event.key in keys)) return;
    event.preventDefault();
    moveTo(keys[event.key]!);
  };

  const from = Math.max(0, Math.floor((scrollTop - padPx) / rowPx) - overscan);
  const to = Math.min(rows, Math.ceil((scrollTop - padPx + view) / rowPx) + overscan);
  const optionId = (index: number) => `${baseId}-${index}`;
  const option = (index: number, row: number, text: ReactNode = ids[index]) => (
    <ModelOption
      key={index}
      id={optionId(index)}
      model={ids[index]!}
      index={index}
      count={ids.length}
      row={row}
      selected={index === selected}
      active={index === active}
      onHover={setActive}
      onPick={(picked) => onPick(ids[picked]!)}
    >
      {text}
    </ModelOption>
  );

  return (
    <PopoverContent
      ref={list}
      role="listbox"
      aria-labelledby={labelId}
      aria-activedescendant={active >= 0 ? optionId(active) : undefined}
      data-slot="select-content"
      className="w-(--radix-popover-trigger-width) max-h-[min(18rem,var(--radix-popover-content-available-height,18rem))] overflow-x-hidden overflow-y-auto p-1"
      onKeyDown={onKeyDown}
      onScroll={(event) => {
        const element = event.currentTarget;
        setScrollTop(element.scrollTop);
        if (element.clientHeight > 0) setView(element.clientHeight);
      }}
    >
      <div className="relative" style={{ height: `${rows * rowRem}rem` }}>
        {choices.draft &&
          (from === 0 || active === 0) &&
          option(
            0,
            0,
            <>
              {value}
              {noteDraft && <span className="text-muted-foreground"> nicht in der Liste</span>}
            </>,
          )}
        {choices.groups.map((group) => (
          <ModelGroup
            key={group.first}
            group={group}
            from={from}
            to={to}
            keep={active}
            labelId={`${baseId}-group-${group.first}`}
            option={(index, row) => option(index, row)}
          />
        ))}
      </div>
    </PopoverContent>
  );
}
