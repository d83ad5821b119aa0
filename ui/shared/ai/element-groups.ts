// An answer's elements in keyed groups of a fixed size, each drawn as a block that the engine
// lays out only near the view (`content-visibility: auto`).
//
// React inserts each newly placed element after looking for the next element already on the
// page, past all the others placed with it: thousands of elements added in one drawing took
// that search quadratic time (tens of seconds in the engine). A new group is placed as one, its
// elements inside it with it; only the last, growing group takes new elements one by one. And
// while every element was a child of the answer itself, each paced drawing made the engine
// style and lay out all of them again; a group out of view is now skipped whole.
//
// The groups keep the answer's spacing exactly: the answer spaces its blocks apart by
// `blockGap`, and a group spaces its own elements so. A group lays out its content on its own,
// so the margin of a list item at its edge (which between the answer's blocks is taken into
// the gap) stays inside it: the margins between groups make up for the margin they hold. Each
// group keeps room around its content for the glow of its text (see skippable-box), and its
// margins take that room back as well; the first and the last group are never skipped and keep
// no room past the answer (`openRowEnds`).
import { createElement, isValidElement, type ReactElement, type ReactNode } from "react";
import { heightOfLines } from "./intrinsic-height";
import { openRowEnds, roomClasses, skippableClasses, skippableMark } from "./skippable-box";

/** Elements per group. */
export const groupSize = 256;

/** The margin of a list item, in units of `--spacing` (the answer's blocks are 2 apart). */
const itemMargin = 0.5;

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

type Props = { children?: ReactNode; className?: string; "aria-label"?: string };

/** The element children of a drawn element, in order. */
function elementChildren(element: ReactElement<Props>): ReactElement<Props>[] {
  const children: ReactElement<Props>[] = [];
  const add = (node: ReactNode) => {
    if (Array.isArray(node)) for (const child of node as ReactNode[]) add(child);
    else if (isValidElement<Props>(node)) children.push(node);
  };
  add(element.props.children);
  return children;
}

/** True when the children of `element` hold text before (or after) their first (last) element. */
function textAtEdge(element: ReactElement<Props>, end: boolean): boolean {
  const flat: ReactNode[] = [];
  const add = (node: ReactNode) => {
    if (Array.isArray(node)) for (const child of node as ReactNode[]) add(child);
    else if (node !== null && node !== undefined && typeof node !== "boolean" && node !== "") flat.push(node);
  };
  add(element.props.children);
  const edge = end ? flat[flat.length - 1] : flat[0];
  return edge !== undefined && !isValidElement(edge);
}

/**
 * The margin of a list item at the top (or bottom) edge of `node` that passes through it (its
 * blocks have no border or padding there), in units of `--spacing`: 0 or `itemMargin`.
 */
export function edgeMargin(node: ReactNode, end: boolean): number {
  let at: ReactNode = node;
  for (let depth = 0; depth < 64 && isValidElement<Props>(at); depth++) {
    const tag = at.type;
    if (tag === "li") return itemMargin;
    if (tag !== "ul" && tag !== "ol" && tag !== "blockquote" && tag !== "section") return 0;
    if (textAtEdge(at, end)) return 0;
    // A heading kept for screen readers only is out of the flow.
    const children = elementChildren(at).filter((child) => !String(child.props.className ?? "").includes("sr-only"));
    at = end ? children[children.length - 1] : children[0];
  }
  return 0;
}

/** Characters of text taken as one line, for the height of a group not yet laid out. */
const charsPerLine = 80;
/** Elements that start a line of their own. */
const lineElements = new Set(["p", "li", "tr", "hr", "br", "h1", "h2", "h3", "h4", "h5", "h6"]);

interface Estimate {
  /** Elements that start a line, and lines of code. */
  lines: number;
  chars: number;
  table: boolean;
}

const nothing: Estimate = { lines: 0, chars: 0, table: false };
/** The estimates of elements already drawn: a group is made anew each time its last element grows. */
const estimates = new WeakMap<object, Estimate>();

function sum(a: Estimate, b: Estimate): Estimate {
  return { lines: a.lines + b.lines, chars: a.chars + b.chars, table: a.table || b.table };
}

/** What `node` holds, for its height (its elements nest at most some 50 deep). */
function estimateOf(node: ReactNode): Estimate {
  if (typeof node === "string") return { lines: 0, chars: node.length, table: false };
  if (Array.isArray(node)) return (node as ReactNode[]).reduce<Estimate>((all, child) => sum(all, estimateOf(child)), nothing);
  if (!isValidElement<Props & { text?: string; blocks?: ReactNode }>(node)) return nothing;
  const known = estimates.get(node);
  if (known !== undefined) return known;
  let own = 0;
  if (typeof node.type === "string" && lineElements.has(node.type)) own++;
  // The lines of a code block's part (see code-lines).
  const text = node.props.text;
  if (typeof text === "string") {
    for (let at = text.indexOf("\n"); at !== -1; at = text.indexOf("\n", at + 1)) own++;
  }
  // The blocks of the plain rest (see plain-rest) are its props, not its children.
  const inner = sum(estimateOf(node.props.children), estimateOf(node.props.blocks));
  const estimate = { lines: inner.lines + own, chars: inner.chars, table: inner.table || node.type === "table" };
  estimates.set(node, estimate);
  return estimate;
}

/** About how many lines `nodes` take, and whether they hold a table. */
function estimated(nodes: readonly ReactNode[]): { lines: number; table: boolean } {
  const { lines, chars, table } = estimateOf(nodes as ReactNode[]);
  return { lines: Math.max(nodes.length, lines, Math.ceil(chars / charsPerLine)), table };
}

/** The group `index` of `members` as one block. */
function group(index: number, members: readonly ReactNode[]): ReactNode {
  const top = edgeMargin(members[0], false);
  const bottom = edgeMargin(members[members.length - 1], true);
  const { lines, table } = estimated(members);
  // A table may be wider than the answer, and what the engine skips it also cuts at the group's
  // sides: a group with one is always laid out (on its own, as the others).
  const skipped = !table;
  const classes = [
    "space-y-2",
    roomClasses,
    openRowEnds,
    skipped ? `${skippableClasses} ${heightOfLines(lines)}` : "flow-root",
    // The gap above this group less the list item's margin it holds at its top (the first
    // group has no room above). The margin below a group takes back its room and that of the
    // next group, less the list item's margin it holds at its bottom (the last group has no
    // room below): the margin above the next group is not negative, so the two add up.
    index === 0 ? "" : top === 0 ? "mt-2" : "mt-1.5",
    bottom === 0 ? "-mb-6 last:mb-0" : "-mb-6.5 last:mb-0",
  ];
  const props = { key: `g${index}`, "data-slot": "answer-group", className: classes.join(" "), ...(skipped ? { [skippableMark]: "" } : {}) };
  return createElement("div", props, ...members);
}

/** `elements` in groups of `groupSize`; a group that holds the same elements as in `before` is kept as it was. */
export function inGroups(elements: readonly ReactNode[], before: Groups | null): Groups {
  const drawn: ReactNode[] = [];
  const members: (readonly ReactNode[])[] = [];
  for (let at = 0, index = 0; at < elements.length; at += groupSize, index++) {
    const held = elements.slice(at, at + groupSize);
    if (before !== null && sameMembers(before.members[index], held)) {
      drawn.push(before.drawn[index]);
      members.push(before.members[index]!);
    } else {
      drawn.push(group(index, held));
      members.push(held);
    }
  }
  return { drawn, members };
}
