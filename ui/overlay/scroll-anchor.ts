// What the user looks at in the overlay's content area stays where it is while what lies above
// it changes height: the status line coming and going, faults and alerts, earlier answers whose
// parts the engine lays out only near the view (and then at their true height, not the height
// they were given before), the parts a selection lays out.
//
// A new exchange lands 12 px below the area's top (where the content leaves room for that) and
// is held where it landed until the user scrolls the area himself (wheel, keys, scrollbar, a
// selection drag, a focused element brought into view); from then on the element at the top of
// the view, or the focused element when the focus is in the area, is held where it is. Holding
// an element means: whenever it moved within the area's content, the area scrolls by as much,
// so it stays at the same place on the screen. The scroll is set when the engine has laid the
// change out and before it draws it (resize observations), or when the children of the area
// change.
//
// A scroll tells the user's own from the engine's: a scroll the user makes leaves the held
// element where it is in the content; one the engine makes because the content moved (a shorter
// content clamps the scroll position) does not.
//
// The engine finds the parts it skips that have come into view only after it has resized the
// page's observed elements, and draws them at their true height in the same frame: a frame with
// the held element off its place. A landing therefore first lays out the skipped parts that its
// view will show, before it scrolls.
import { shownMark, skippableMark } from "../shared/ai/skippable-box";

/** Where a new exchange starts below the top of the content area, in px. */
export const exchangeOffset = 12;

/** Marks the current exchange's block in the content area. */
export const currentExchangeMark = "data-current-exchange";

/**
 * The element the user looks at at the top of the area: the innermost one found there, no
 * taller than the area (found by hit testing, which asks nothing of the parts the engine
 * skips: reading where such a part is makes the engine lay it out first). Null when none is.
 */
export function elementAtTop(area: HTMLElement): Element | null {
  const box = area.getBoundingClientRect();
  const left = box.left + area.clientLeft;
  const top = box.top + area.clientTop;
  const height = area.clientHeight;
  for (let y = 1; y < height / 3; y += 8) {
    for (const x of [left + 16, left + area.clientWidth / 2]) {
      const found = document.elementFromPoint(x, top + y);
      if (found === null || found === area || !area.contains(found)) continue;
      if (found.getBoundingClientRect().height <= height) return found;
    }
  }
  return null;
}

/**
 * The parts (in document order) whose boxes reach between `top` and `bottom` (viewport
 * coordinates), looked for from the last one up. A part above that band ends the search: every
 * part before it is above it too, but for those that hold it. (Reading where a skipped part is
 * makes the engine lay it out first: the parts far above are never asked.)
 */
export function partsWithin(parts: NodeListOf<Element>, top: number, bottom: number): Element[] {
  const found: Element[] = [];
  for (let i = parts.length - 1; i >= 0; i--) {
    const part = parts[i]!;
    const box = part.getBoundingClientRect();
    if (box.top >= bottom) continue;
    if (box.bottom > top) {
      found.push(part);
      continue;
    }
    const holderOf = (element: Element) => element.parentElement?.closest(`[${skippableMark}]`) ?? null;
    for (let holder = holderOf(part); holder !== null; holder = holderOf(holder)) {
      const held = holder.getBoundingClientRect();
      if (held.bottom > top && held.top < bottom) found.push(holder);
    }
    break;
  }
  return found;
}

export class ScrollAnchor {
  readonly #area: HTMLElement;
  readonly #resized: ResizeObserver;
  readonly #children: MutationObserver;
  /** The element held, where it stays below the area's top, and where it was in the content when last seen. */
  #held: Element | null = null;
  #offset = 0;
  #at = 0;
  /** The scroll position this object set last; null when the user scrolled since. */
  #written: number | null = null;
  /** The block that got room below it at its landing. */
  #room: HTMLElement | null = null;
  /** The skipped parts laid out for the landing, until the engine has found them in view. */
  #shown: Element[] = [];
  #unmark = 0;

  constructor(area: HTMLElement) {
    this.#area = area;
    this.#resized = new ResizeObserver(this.#keep);
    this.#resized.observe(area);
    for (const child of area.children) this.#resized.observe(child);
    this.#children = new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) if (node instanceof Element) this.#resized.observe(node);
        for (const node of record.removedNodes) if (node instanceof Element) this.#resized.unobserve(node);
      }
      this.#keep();
    });
    this.#children.observe(area, { childList: true });
    area.addEventListener("scroll", this.#scrolled, { passive: true });
    area.addEventListener("focusin", this.#focused);
  }

  stop(): void {
    this.#unmarkShown();
    this.#resized.disconnect();
    this.#children.disconnect();
    this.#area.removeEventListener("scroll", this.#scrolled);
    this.#area.removeEventListener("focusin", this.#focused);
    this.#held = null;
  }

  /**
   * Scrolls the current exchange's block to `exchangeOffset` below the area's top and holds it
   * where it lands. When the content is taller than the area, the block gets the room below it
   * that this needs while its answer is short.
   */
  land(): void {
    const area = this.#area;
    const block = area.querySelector<HTMLElement>(`[${currentExchangeMark}]`);
    this.#room?.style.removeProperty("min-height");
    this.#room = null;
    if (block === null) return;
    if (area.scrollHeight > area.clientHeight) {
      const padding = Number.parseFloat(getComputedStyle(area).paddingBottom) || 0;
      block.style.minHeight = `${Math.max(0, area.clientHeight - exchangeOffset - padding)}px`;
      this.#room = block;
    }
    this.#layOutShown(block);
    this.#scrollTo(this.#contentTop(block) - exchangeOffset);
    this.#hold(block);
  }

  /**
   * Lays out the skipped parts that the view shows once `block` is at its place, and those
   * within half a view around it, at their true height: each part laid out moves the block,
   * so until none is left to lay out. The marks go two frames later, when the engine has found
   * them in view (or keeps their true height as theirs while it skips them again).
   */
  #layOutShown(block: HTMLElement): void {
    this.#unmarkShown();
    const parts = this.#area.querySelectorAll(`[${skippableMark}]`);
    if (parts.length === 0) return;
    const height = this.#area.clientHeight;
    for (let round = 0; round < 8; round++) {
      const top = block.getBoundingClientRect().top - exchangeOffset - height / 2;
      const found = partsWithin(parts, top, top + 2 * height).filter((part) => !part.hasAttribute(shownMark));
      if (found.length === 0) break;
      for (const part of found) part.setAttribute(shownMark, "");
      this.#shown.push(...found);
    }
    if (this.#shown.length > 0) {
      this.#unmark = requestAnimationFrame(() => {
        this.#unmark = requestAnimationFrame(() => this.#unmarkShown());
      });
    }
  }

  #unmarkShown(): void {
    cancelAnimationFrame(this.#unmark);
    for (const part of this.#shown.splice(0)) part.removeAttribute(shownMark);
  }

  /** Where `element` starts in the area's content, in px. */
  #contentTop(element: Element): number {
    return element.getBoundingClientRect().top - this.#area.getBoundingClientRect().top + this.#area.scrollTop;
  }

  /** Scrolls to `top`, to the nearest whole pixel (the engine scrolls by whole pixels). */
  #scrollTo(top: number): void {
    this.#area.scrollTop = Math.round(top);
    this.#written = this.#area.scrollTop;
  }

  /** Holds `element` where it is now below the area's top. */
  #hold(element: Element | null): void {
    this.#held = element;
    if (element === null) return;
    this.#at = this.#contentTop(element);
    this.#offset = this.#at - this.#area.scrollTop;
  }

  /** True when the held element moved within the content since it was last seen. */
  #moved(): boolean {
    return this.#held !== null && this.#held.isConnected && Math.abs(this.#contentTop(this.#held) - this.#at) >= 0.5;
  }

  /** After the content changed: the held element back to its place. */
  #keep = (): void => {
    const held = this.#held;
    if (held === null) return;
    if (!held.isConnected) {
      // Gone with what was held: from now on, what is in view.
      this.#pickInView();
      return;
    }
    const at = this.#contentTop(held);
    if (Math.abs(at - this.#at) < 0.5) return;
    this.#at = at;
    this.#scrollTo(at - this.#offset);
  };

  #scrolled = (): void => {
    if (this.#area.scrollTop === this.#written) return;
    if (this.#moved()) {
      this.#keep();
      return;
    }
    this.#written = null;
    this.#pickInView();
  };

  /** The element that takes the focus is held where the engine shows it. */
  #focused = (event: FocusEvent): void => {
    if (event.target instanceof Element && event.target !== this.#area) this.#hold(event.target);
  };

  /** Holds the focused element when it is in the area and in view, else the element at the top of the view. */
  #pickInView(): void {
    const focused = document.activeElement;
    if (focused !== null && focused !== this.#area && this.#area.contains(focused) && this.#inView(focused)) {
      this.#hold(focused);
      return;
    }
    this.#hold(elementAtTop(this.#area));
  }

  #inView(element: Element): boolean {
    const box = element.getBoundingClientRect();
    const area = this.#area.getBoundingClientRect();
    return box.bottom > area.top && box.top < area.bottom;
  }
}
