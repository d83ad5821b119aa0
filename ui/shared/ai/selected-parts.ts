// The parts of an answer that the engine skips out of view are laid out while the selection
// holds them.
//
// The engine takes the selection's text when the selection changes (on X it becomes the
// primary selection, what a middle click pastes), and that text leaves out what it skipped at
// that moment: a select-all over a long answer gave its parts in view only. Such parts would
// only be laid out afterwards. So when the selection comes to hold parts it did not hold, they
// are laid out (`selectedMark`) and the selection is set again as it is: the engine takes its
// text once more, now whole. That setting changes nothing new, so it ends there.
import { useEffect, type RefObject } from "react";
import { selectedMark, skippableMark } from "./skippable-box";

/** Sets `selection` again as it is, as a change: the engine takes its text again. */
function setAgain(selection: Selection): void {
  const { anchorNode, anchorOffset, focusNode, focusOffset } = selection;
  if (anchorNode === null || focusNode === null) return;
  // Set to the same range, the selection would not change.
  selection.collapse(anchorNode, anchorOffset);
  selection.setBaseAndExtent(anchorNode, anchorOffset, focusNode, focusOffset);
}

/** Keeps the skippable parts inside `root` that the document's selection holds laid out. */
export function useSelectedPartsLaidOut(root: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const held = new Set<Element>();
    const update = () => {
      const element = root.current;
      const selection = document.getSelection();
      const range = selection !== null && selection.rangeCount > 0 && !selection.isCollapsed ? selection.getRangeAt(0) : null;
      const now = new Set<Element>();
      if (element !== null && range !== null && range.intersectsNode(element)) {
        for (const part of element.querySelectorAll(`[${skippableMark}]`)) if (range.intersectsNode(part)) now.add(part);
      }
      for (const part of held) {
        if (now.has(part)) continue;
        part.removeAttribute(selectedMark);
        held.delete(part);
      }
      let added = false;
      for (const part of now) {
        if (held.has(part)) continue;
        part.setAttribute(selectedMark, "");
        held.add(part);
        added = true;
      }
      if (added && selection !== null) setAgain(selection);
    };
    document.addEventListener("selectionchange", update);
    return () => {
      document.removeEventListener("selectionchange", update);
      for (const part of held) part.removeAttribute(selectedMark);
    };
  }, [root]);
}
