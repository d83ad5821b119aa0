// What the user reads in the overlay's content area stays where it is on the screen while what
// lies above it changes height: the status line coming and going, faults and alerts, earlier
// answers whose parts the engine lays out only near the view (and then at their true height, not
// the height they were given before), the parts a selection lays out.
//
// The anchor holds one element: whenever it moved within the area's content, the area scrolls by
// as much, so it stays at the same place on the screen. The scroll is set when the engine has laid
// the change out and before it draws it (resize observations), or when the children of the area
// change. Which element:
// - A new exchange lands 12 px below the area's top (where the content leaves room for that) and
//   is held there until the user scrolls.
// - After that, the element at the top of the view (the innermost one with text of its own, as
//   tall as it may be: a line of a long code block or paragraph stays put too), or the focused
//   element when the focus is in the area.
// - At scroll position 0 the user sees the top of the content: what appears there comes into
//   view, nothing is held (but for a landing that placed its exchange below the top).
//
// Every scroll the anchor did not make itself is the user's (wheel, keys, scrollbar, a selection
// drag, a focused element brought into view), and it is never taken back: it ends the landing's
// hold. The engine animates the user's scroll over several frames and ends that animation at
// any scroll the page sets, so while the user's scroll moves the view the anchor sets nothing: it
// adds up how far the content moved under the view, and scrolls by that once the view has stood
// still for two frames. The engine starts that animation a frame or more after the wheel turned
// or the key went down: what moved before is made up for at once, and from then on the anchor
// waits too, until the scroll has come (or, for a while, has not: then it goes on as before).
// Answers' next parts wait until the step has come to rest: drawn before, one would move the view
// before the step does, and on a busy machine stall the step's animation halfway. The user's step
// is kept whole, on the content as it lies then, and it starts from what the view showed: where
// the element held was elsewhere in the view (a landed exchange, the focus), what moved below the
// view's top is not made up for (a step down from a landed exchange starts from that exchange: it
// is what the view shows at its top). While the view moves up, a gap at its top belongs to what
// comes before it. From then on what is on the screen is held.
//
// While the user drags the scrollbar, the position is his alone; what moved meanwhile is not made
// up for afterwards, and a new exchange does not land under his pointer. A press anywhere else in
// the area (its text, its padding, the gaps between exchanges) changes nothing of this.
//
// The engine finds the parts it skips that have come into view only after it has resized the
// page's observed elements, and draws them at their true height in the same frame: a frame with
// the held element off its place. A landing therefore first lays out the skipped parts that its
// view will show, before it scrolls.
import { holdParts } from "../shared/ai/part-hold";
import { shownMark, skippableMark } from "../shared/ai/skippable-box";

/** Where a new exchange starts below the top of the content area, in px. */
export const exchangeOffset = 12;

/** Marks the current exchange's block in the content area. */
export const currentExchangeMark = "data-current-exchange";

/** Frames without a scroll after which the user's scroll has come to rest. */
const stillFrames = 2;

/**
 * Frames the anchor waits for the scroll of a wheel turn or a key that scrolls, after which it
 * takes the input for one that scrolled nothing.
 */
const inputFrames = 12;

/**
 * How far from the right edge of a scrolling element the engine's overlay scrollbar takes the
 * pointer's presses, in px (WebKitGTK 2.50: its track is 21 px wide, however thin it is drawn).
 */
const overlayScrollbarReach = 21;

/** The keys that scroll the view where the page leaves them to the engine: how they move it (-1 up, 1 down). */
const scrollKeys: Record<string, number> = {
  ArrowUp: -1,
  ArrowDown: 1,
  PageUp: -1,
  PageDown: 1,
  Home: -1,
  End: 1,
  " ": 1,
};

/** True when `key` pressed in `target` goes to it rather than scrolling the view (a field, a button's Space). */
function takesKey(target: EventTarget | null, key: string): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName)) return true;
  return key === " " && target.tagName === "BUTTON";
}

/** True when `element` has text of its own (not only in elements inside it). */
function holdsText(element: Element): boolean {
  for (const node of element.childNodes) {
    if (node.nodeType === Node.TEXT_NODE && node.textContent!.trim() !== "") return true;
  }
  return false;
}

/**
 * The element the user looks at at the top of the area: the innermost one found there that holds
 * text of its own, whatever its height, else the first element found (found by hit testing, which
 * asks nothing of the parts the engine skips: reading where such a part is makes the engine lay
 * it out first). A container found between its blocks is passed over: a change inside it above
 * the view does not move it. Null when the top third of the view shows nothing of the content.
 *
 * `direction` < 0 while the user's step moves the view up: where the element found starts below
 * the top (the top shows a gap, or the room around a box), the view moves towards what comes
 * before it, and that is the element (content added between the two lies below the top).
 */
export function elementAtTop(area: HTMLElement, direction = 0): Element | null {
  const box = area.getBoundingClientRect();
  const left = box.left + area.clientLeft;
  const top = box.top + area.clientTop;
  const height = area.clientHeight;
  let first: Element | null = null;
  for (let y = 1; y < height / 3; y += 8) {
    for (const x of [left + 16, left + area.clientWidth / 2]) {
      const found = document.elementFromPoint(x, top + y);
      if (found === null || found === area || !area.contains(found)) continue;
      if (holdsText(found)) return direction < 0 && found.getBoundingClientRect().top > top ? (elementBefore(found, area) ?? found) : found;
      first ??= found;
    }
  }
  return first;
}

/** The innermost last element that takes room before `element` in `area`, looked for among its siblings, then its parents'. */
export function elementBefore(element: Element, area: Element): Element | null {
  for (let at: Element | null = element; at !== null && at !== area; at = at.parentElement) {
    const found = lastElementBefore(at);
    if (found !== null) return found;
  }
  return null;
}

/**
 * The innermost last element that takes room before `element` among its siblings: what content
 * added after them leaves in place.
 */
export function lastElementBefore(element: Element): Element | null {
  let found = element.previousElementSibling;
  while (found !== null && found.getBoundingClientRect().height === 0) found = found.previousElementSibling;
  while (found !== null) {
    let child = found.lastElementChild;
    while (child !== null && child.getBoundingClientRect().height === 0) child = child.previousElementSibling;
    if (child === null) return found;
    found = child;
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
  /** The element held, and where it was in the content when last seen. */
  #held: Element | null = null;
  #at = 0;
  /** True while a new exchange is held where it landed (until the user scrolls). */
  #landing = false;
  /**
   * While the element held is not the one at the top of the view (a landing, the focus): that one,
   * and where it was in the content when the view was last set. The user's step starts from it.
   */
  #top: Element | null = null;
  #topAt = 0;
  /** True while the user holds the pointer's button down on the area's scrollbar, and whether he scrolled so. */
  #dragging = false;
  #dragged = false;
  /** The scroll position as the anchor last set it or took in the user's. */
  #known = 0;
  /** While the user's scroll moves the view: the frame that watches it, and how far the content moved meanwhile. */
  #motion = 0;
  #still = 0;
  #pending = 0;
  /** Which way the user's scroll moves the view (-1 up, 1 down, 0 not known). */
  #direction = 0;
  /**
   * While a wheel turn or a key waits for its scroll: how many frames are left before the anchor
   * takes it for one that scrolled nothing (0: none waits). The element held stays the same until
   * the scroll comes.
   */
  #awaitFrames = 0;
  /** Ends the hold on the drawing of answers' next parts while the user's step is under way (see part-hold). */
  #partsHeld: (() => void) | null = null;
  /** True once the user's scroll has moved the view in the motion watched. */
  #stepping = false;
  /** Where the user's scroll stood when the element held was picked during it (-1: not picked so). */
  #pickedAt = -1;
  /** The block that got room below it at its landing. */
  #room: HTMLElement | null = null;
  /** The skipped parts laid out for the landing, until the engine has found them in view. */
  #shown: Element[] = [];
  #unmark = 0;

  constructor(area: HTMLElement) {
    this.#area = area;
    this.#known = area.scrollTop;
    this.#resized = new ResizeObserver(this.#keep);
    this.#resized.observe(area);
    for (const child of area.children) this.#resized.observe(child, { box: "border-box" });
    this.#children = new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) if (node instanceof Element) this.#resized.observe(node, { box: "border-box" });
        for (const node of record.removedNodes) if (node instanceof Element) this.#resized.unobserve(node);
      }
      this.#keep();
    });
    this.#children.observe(area, { childList: true });
    area.addEventListener("scroll", this.#scrolled, { passive: true });
    area.addEventListener("focusin", this.#focused);
    area.addEventListener("pointerdown", this.#pressed);
    // Not passive: the engine then hands the turn to the page before it scrolls, also where it
    // scrolls on a thread of its own.
    area.addEventListener("wheel", this.#wheeled, { passive: false });
    area.ownerDocument.addEventListener("keydown", this.#keyDown);
  }

  stop(): void {
    this.#unmarkShown();
    this.#endMotion();
    this.#resized.disconnect();
    this.#children.disconnect();
    this.#area.removeEventListener("scroll", this.#scrolled);
    this.#area.removeEventListener("focusin", this.#focused);
    this.#area.removeEventListener("pointerdown", this.#pressed);
    this.#area.removeEventListener("wheel", this.#wheeled);
    this.#area.ownerDocument.removeEventListener("keydown", this.#keyDown);
    this.#endDrag();
    this.#held = null;
  }

  /**
   * Scrolls the current exchange's block to `exchangeOffset` below the area's top and holds it
   * where it lands. When the content is taller than the area, the block gets the room below it
   * that this needs while its answer is short. While the user drags the scrollbar, the block
   * only gets its room: the position stays his.
   */
  land(): void {
    const area = this.#area;
    const block = area.querySelector<HTMLElement>(`[${currentExchangeMark}]`);
    this.#room?.style.removeProperty("min-height");
    this.#room = null;
    this.#endMotion();
    if (block === null) return;
    if (area.scrollHeight > area.clientHeight) {
      const padding = Number.parseFloat(getComputedStyle(area).paddingBottom) || 0;
      block.style.minHeight = `${Math.max(0, area.clientHeight - exchangeOffset - padding)}px`;
      this.#room = block;
    }
    if (this.#dragging) {
      this.#known = area.scrollTop;
      this.#landing = false;
      this.#top = null;
      return;
    }
    this.#layOutShown(block);
    this.#scrollTo(this.#contentTop(block) - exchangeOffset);
    // A landing that ended at the top holds nothing there: what appears above comes into view.
    this.#landing = this.#area.scrollTop !== 0;
    this.#hold(block);
    this.#seeTop();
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
    this.#known = this.#area.scrollTop;
  }

  /** Holds `element` where it is now. */
  #hold(element: Element | null): void {
    this.#held = element;
    if (element !== null) this.#at = this.#contentTop(element);
  }

  /**
   * Notes what the top of the view shows now, where that is not the element held: above a landed
   * exchange, the end of what comes before it (where an earlier answer's next parts are added);
   * beside the focus, the element at the top.
   */
  #seeTop(): void {
    const held = this.#held;
    let top: Element | null = null;
    if (held !== null && this.#landing) top = lastElementBefore(held);
    else if (held !== null && held === document.activeElement) top = elementAtTop(this.#area);
    this.#top = top;
    if (top !== null) this.#topAt = this.#contentTop(top);
  }

  /** How far the held element moved within the content since it was last seen (and sees it there). */
  #moved(): number {
    const held = this.#held;
    if (held === null || !held.isConnected) return 0;
    const at = this.#contentTop(held);
    const moved = at - this.#at;
    if (Math.abs(moved) < 0.5) return 0;
    this.#at = at;
    return moved;
  }

  /** After the content changed: the held element back to its place. */
  #keep = (): void => {
    if (this.#dragging) {
      // The user moves the view with the scrollbar: it goes where he puts it, nothing else.
      this.#known = this.#area.scrollTop;
      return;
    }
    if (this.#area.scrollTop !== this.#known) {
      // The user scrolled, and the scroll event has not come yet.
      this.#userScrolled();
      return;
    }
    if (this.#held !== null && !this.#held.isConnected) {
      // Gone with what was held: from now on, what is in view.
      this.#pickInView();
      return;
    }
    const moved = this.#moved();
    if (this.#motion !== 0) {
      this.#pending += moved;
      return;
    }
    // At the top, the user sees the top: what appears there comes into view.
    if (moved !== 0 && (this.#landing || this.#area.scrollTop !== 0)) this.#scrollTo(this.#area.scrollTop + moved);
    if (this.#top !== null || this.#landing) this.#seeTop();
  };

  #scrolled = (): void => {
    if (this.#area.scrollTop !== this.#known) this.#userScrolled();
  };

  /**
   * A wheel turn over the area (or a key that scrolls, see `#keyDown`) that will move the view
   * `direction` (-1 up, 1 down): from now on until its scroll has come, the anchor sets no
   * position (which would end the engine's animation of it before it began) and adds up what
   * moved meanwhile, as during the scroll. A turn the view cannot follow (at the top, at the end)
   * scrolls nothing and changes nothing. The engine scrolls only after this, from the position
   * set here.
   */
  #awaitScroll(direction: number): void {
    const area = this.#area;
    if (this.#dragging || direction === 0) return;
    // What moved before the input is made up for first: the step starts from what the user saw
    // (at the end, a part added above since the last frame leaves no room below).
    if (this.#motion === 0) this.#keep();
    if (direction < 0 ? area.scrollTop <= 0 : area.scrollTop >= area.scrollHeight - area.clientHeight) return;
    this.#awaitFrames = inputFrames;
    // Until the step has come to rest, answers' next parts wait: one drawn before the scroll
    // comes would move the view before the step does, where no position may be set to make up
    // for it; one drawn while the view moves takes the page's time from the step's animation.
    this.#partsHeld ??= holdParts();
    if (this.#motion !== 0) return; // a turn while the view still moves: the step goes on
    this.#pending = 0;
    this.#still = 0;
    this.#stepping = false;
    this.#motion = requestAnimationFrame(this.#watchMotion);
  }

  #wheeled = (event: WheelEvent): void => {
    if (event.ctrlKey || event.defaultPrevented) return;
    this.#awaitScroll(Math.sign(event.deltaY));
  };

  #keyDown = (event: KeyboardEvent): void => {
    if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey || takesKey(event.target, event.key)) return;
    const target = event.target;
    if (target instanceof Node && target !== this.#area.ownerDocument.body && !this.#area.contains(target)) return;
    const direction = scrollKeys[event.key];
    if (direction !== undefined) this.#awaitScroll(event.key === " " && event.shiftKey ? -1 : direction);
  };

  /**
   * A scroll the anchor did not make: the user's. Keeps his step on the content as it lies (what
   * moved under the view since it was last seen is made up for once the view stands still), and
   * from now on holds what is in view.
   */
  #userScrolled(): void {
    const area = this.#area;
    const end = area.scrollHeight - area.clientHeight;
    if (this.#known > end && area.scrollTop === end) {
      // The engine's own: the content became too short for the position set last. What the held
      // element moved is still made up for (content above it that went shortens the content too).
      const from = this.#known;
      this.#known = area.scrollTop;
      const moved = this.#moved();
      if (this.#motion !== 0) this.#pending += moved;
      else if (moved !== 0) this.#scrollTo(from + moved);
      return;
    }
    const direction = Math.sign(area.scrollTop - this.#known);
    let moved = this.#moved();
    if (!this.#stepping && this.#top !== null && (!this.#landing || direction < 0)) {
      // The step starts from what the view showed, not from the element held elsewhere in it:
      // what moved below the top of the view (an earlier answer's parts added above a landed
      // question) is not made up for, also while a wheel turn waited for this scroll. Down from a
      // landed question, the question is that.
      moved = this.#top.isConnected ? this.#contentTop(this.#top) - this.#topAt : 0;
      this.#pending = 0;
      this.#hold(this.#top.isConnected ? this.#top : null);
    }
    this.#known = area.scrollTop;
    this.#landing = false;
    this.#top = null;
    this.#awaitFrames = 0;
    this.#stepping = true;
    if (this.#dragging) {
      // No motion is watched while the button is down: the next step starts afresh.
      this.#dragged = true;
      this.#stepping = false;
      this.#hold(elementAtTop(area));
      return;
    }
    if (direction !== 0) this.#direction = direction;
    this.#pending += moved;
    this.#still = 0;
    if (this.#motion === 0) this.#motion = requestAnimationFrame(this.#watchMotion);
    // What the top of the view shows is the step's only while nothing waits to be made up for:
    // else it shows the content off its place, and the element held goes on telling how far.
    if (Math.abs(this.#pending) < 0.5) {
      this.#pickInView(this.#direction);
      this.#pickedAt = area.scrollTop;
    }
  }

  /**
   * Once a frame while the user's scroll moves the view, until it has stood still for
   * `stillFrames`; or while a wheel turn or a key waits for its scroll.
   */
  #watchMotion = (): void => {
    const area = this.#area;
    if (area.scrollTop !== this.#known) {
      this.#userScrolled();
    } else if (this.#awaitFrames > 0 ? --this.#awaitFrames === 0 && this.#settle() : ++this.#still >= stillFrames) {
      // With what moved in this frame, before another element is held.
      const pending = this.#pending + this.#moved();
      const stepped = this.#stepping;
      const direction = this.#direction;
      const picked = this.#pickedAt === area.scrollTop && this.#held?.isConnected === true;
      this.#endMotion();
      if (!stepped) {
        // No scroll came: what was held stays held, and what it moved meanwhile is made up for.
        if (Math.round(pending) !== 0 && (this.#landing || area.scrollTop !== 0)) this.#scrollTo(area.scrollTop + pending);
        if (this.#top !== null || this.#landing) this.#seeTop();
        return;
      }
      if (Math.round(pending) === 0 || area.scrollTop === 0) {
        // Nothing to make up: the element picked at the step's end stays held. Found again by
        // hit testing now, it can be a wrong one: seen on a busy machine, right after an earlier
        // answer's part was added to a box the engine may skip, nothing with text was found in
        // the view's top 80 px while the view showed text there, and the element found below
        // moved by 1200 px with the next part.
        if (picked) return;
      } else {
        this.#scrollTo(area.scrollTop + pending);
      }
      this.#pickInView(direction);
      return;
    }
    this.#motion = requestAnimationFrame(this.#watchMotion);
  };

  /**
   * The wait for an input's scroll is over without one: true when the view has stood still long
   * enough that the motion ends now (no step moved it, or it has rested since).
   */
  #settle(): boolean {
    return !this.#stepping || this.#still >= stillFrames;
  }

  #releaseParts(): void {
    this.#partsHeld?.();
    this.#partsHeld = null;
  }

  #endMotion(): void {
    cancelAnimationFrame(this.#motion);
    this.#motion = 0;
    this.#pending = 0;
    this.#awaitFrames = 0;
    this.#releaseParts();
    this.#direction = 0;
    this.#stepping = false;
    this.#pickedAt = -1;
  }

  /** The element that takes the focus is held where the engine shows it. */
  #focused = (event: FocusEvent): void => {
    if (!(event.target instanceof Element) || event.target === this.#area) return;
    this.#keep();
    this.#hold(event.target);
    this.#seeTop();
  };

  /**
   * True when the point (viewport coordinates) lies on one of the area's scrollbars: one that
   * takes room of its own, outside the area's padding box, or the engine's overlay scrollbar,
   * which takes no room and the presses within `overlayScrollbarReach` of the area's right edge
   * while the content overflows.
   */
  #onScrollbar(x: number, y: number): boolean {
    const area = this.#area;
    const box = area.getBoundingClientRect();
    const left = box.left + area.clientLeft;
    const top = box.top + area.clientTop;
    if (x < left || x >= left + area.clientWidth || y < top || y >= top + area.clientHeight) return true;
    const ownRoom = area.offsetWidth - area.clientWidth - 2 * area.clientLeft > 0;
    return !ownRoom && area.scrollHeight > area.clientHeight && x >= left + area.clientWidth - overlayScrollbarReach;
  }

  /**
   * The button pressed on the area's scrollbar: until it is released, every scroll is the user's
   * drag and the anchor sets none; then what is in view is held. A press anywhere else is not
   * the anchor's business.
   */
  #pressed = (event: PointerEvent): void => {
    if (event.target !== this.#area || this.#dragging || !this.#onScrollbar(event.clientX, event.clientY)) return;
    this.#dragging = true;
    this.#dragged = false;
    this.#endMotion();
    window.addEventListener("pointerup", this.#released, true);
    window.addEventListener("pointercancel", this.#released, true);
    window.addEventListener("pointermove", this.#draggedWithout, true);
  };

  /** A move without the button: its release went unseen (outside the window). */
  #draggedWithout = (event: PointerEvent): void => {
    if ((event.buttons & 1) === 0) this.#released();
  };

  /**
   * The end of a drag: from now on, what is in view is held where it is; nothing that moved
   * while the button was down is made up for. A press that scrolled nothing keeps a landing's
   * hold (seen where the exchange is now).
   */
  #released = (): void => {
    if (!this.#endDrag()) return;
    this.#known = this.#area.scrollTop;
    if (!this.#dragged && this.#landing && this.#held?.isConnected) {
      this.#hold(this.#held);
      this.#seeTop();
      return;
    }
    this.#landing = false;
    this.#top = null;
    this.#pickInView();
  };

  /** Stops watching a drag; true when one went on. */
  #endDrag(): boolean {
    if (!this.#dragging) return false;
    this.#dragging = false;
    window.removeEventListener("pointerup", this.#released, true);
    window.removeEventListener("pointercancel", this.#released, true);
    window.removeEventListener("pointermove", this.#draggedWithout, true);
    return true;
  }

  /**
   * Holds the focused element when it is in the area and in view, else the element at the top of
   * the view (`direction`: see `elementAtTop`).
   */
  #pickInView(direction = 0): void {
    const focused = document.activeElement;
    if (focused !== null && focused !== this.#area && this.#area.contains(focused) && this.#inView(focused)) {
      this.#hold(focused);
      this.#seeTop();
      return;
    }
    this.#hold(elementAtTop(this.#area, direction));
  }

  #inView(element: Element): boolean {
    const box = element.getBoundingClientRect();
    const area = this.#area.getBoundingClientRect();
    return box.bottom > area.top && box.top < area.bottom;
  }
}
