// The choices of the model select, laid out as rows of equal height: the draft's model when the
// list does not name it, then the current models, then the pinned versions under their label.
// The list can be long (a provider may name any number of models), so this is plain data that
// the open list draws only a window of.
import type { SelectableModel } from "../../shared/ai";

export interface ChoiceGroup {
  /** The group's heading row, when it has one. */
  label?: string;
  /** The index of the group's first choice. */
  first: number;
  count: number;
  /** The row of the group's start (its heading, or its first choice). */
  row: number;
}

export interface ModelChoices {
  /** Each choice's model id, in the list's order; every id once. */
  ids: readonly string[];
  /** Whether choice 0 is the draft's model, which the list does not name. */
  draft: boolean;
  /** The non-empty groups of listed models. */
  groups: readonly ChoiceGroup[];
  /** Rows in all: choices and headings. */
  rows: number;
}

export const pinnedLabel = "Feste Versionen";

/** The listed models split into the two groups, each id once (at its first entry), in the native order. */
export interface ListedChoices {
  current: readonly string[];
  pinned: readonly string[];
  listed: ReadonlySet<string>;
}

export function listedChoices(models: readonly SelectableModel[]): ListedChoices {
  const listed = new Set<string>();
  const current: string[] = [];
  const pinned: string[] = [];
  for (const model of models) {
    if (listed.has(model.id)) continue;
    listed.add(model.id);
    (model.snapshot ? pinned : current).push(model.id);
  }
  return { current, pinned, listed };
}

/** The choices for the draft's model `value` and the listed models. An empty value is no choice of its own. */
export function modelChoices(value: string, { current, pinned, listed }: ListedChoices): ModelChoices {
  const draft = value !== "" && !listed.has(value);
  const ids = draft ? [value] : [];
  const groups: ChoiceGroup[] = [];
  let row = ids.length;
  if (current.length > 0) {
    groups.push({ first: ids.length, count: current.length, row });
    row += current.length;
    for (const id of current) ids.push(id);
  }
  if (pinned.length > 0) {
    groups.push({ label: pinnedLabel, first: ids.length, count: pinned.length, row });
    row += 1 + pinned.length;
    for (const id of pinned) ids.push(id);
  }
  return { ids, draft, groups, rows: row };
}

/** The row that shows choice `index`. */
export function rowOf(choices: ModelChoices, index: number): number {
  let headings = 0;
  for (const group of choices.groups) {
    if (group.first > index) break;
    if (group.label !== undefined) headings += 1;
  }
  return index + headings;
}

/**
 * The choice that typing `search` leads to from choice `current` (-1: none), as in a native
 * select: the next id that starts with the search, letter case aside, from the current choice on;
 * a search of one letter typed again and again steps through the ids that start with it. None
 * when nothing else matches.
 */
export function typeaheadMatch(ids: readonly string[], search: string, current: number): number | null {
  const letters = Array.from(search);
  const repeated = letters.length > 1 && letters.every((letter) => letter === letters[0]);
  const wanted = (repeated ? letters[0]! : search).toLowerCase();
  const skipCurrent = Array.from(wanted).length === 1;
  const start = Math.max(current, 0);
  for (let step = 0; step < ids.length; step++) {
    const index = (start + step) % ids.length;
    if (skipCurrent && index === current) continue;
    const id = ids[index]!;
    if (id.length >= wanted.length && id.slice(0, wanted.length).toLowerCase() === wanted) return index === current ? null : index;
  }
  return null;
}
