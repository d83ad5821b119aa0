/** True when the user has selected text: in the focused text field, else in the document. */
export function hasTextSelection(doc: Document = document): boolean {
  const focused = doc.activeElement;
  if (focused instanceof HTMLTextAreaElement || focused instanceof HTMLInputElement) {
    // Input types without a text selection answer null.
    if (focused.selectionStart !== null) return focused.selectionStart !== focused.selectionEnd;
  }
  const selection = doc.getSelection();
  return selection !== null && selection.rangeCount > 0 && !selection.isCollapsed;
}
