// An answer's elements in keyed groups of a fixed size (fragments: nothing of them is drawn).
// React inserts each newly placed element after looking for the next element already on the
// page, past all the others placed with it: thousands of elements added in one drawing took
// that search quadratic time (tens of seconds in the engine). A new group is placed as one, its
// elements inside it with it; only the last, growing group takes new elements one by one.
import { createElement, Fragment, type ReactNode } from "react";

/** Elements per group. */
export const groupSize = 256;

export interface Groups {
  /** The groups as drawn, and the elements each holds. */
  drawn: ReactNode[];
  members: (readonly ReactNode[])[];
}

function sameMembers(a: readonly ReactNode[] | undefined, b: readonly ReactNode[]): boolean {
  if (a === undefined || a.length !== b.length) return false;
  for (let i = 0; i < b.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** `elements` in groups of `groupSize`; a group that holds the same elements as in `before` is kept as it was. */
export function inGroups(elements: readonly ReactNode[], before: Groups | null): Groups {
  const drawn: ReactNode[] = [];
  const members: (readonly ReactNode[])[] = [];
  for (let at = 0, index = 0; at < elements.length; at += groupSize, index++) {
    const group = elements.slice(at, at + groupSize);
    if (before !== null && sameMembers(before.members[index], group)) {
      drawn.push(before.drawn[index]);
      members.push(before.members[index]!);
    } else {
      drawn.push(createElement(Fragment, { key: `g${index}` }, ...group));
      members.push(group);
    }
  }
  return { drawn, members };
}
