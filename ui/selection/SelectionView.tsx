import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type MouseEvent,
  type PointerEvent,
  type RefObject,
} from "react";
import { failureText, type UnlistenFn } from "../shared/bridge";
// The key cap alone: the selection page holds no settings code.
import { Kbd } from "../shared/keys/kbd";
import { loadCaptureImage, releasePicture } from "./image";
import type { SelectionPort } from "./port";
import { toImageRect } from "./rect";
import type { Point, SelectionResult } from "./types";

interface ShownPicture {
  captureId: number;
  /** The element the picture was decoded in; the view owns its object URL. */
  image: HTMLImageElement;
}

interface Drag {
  start: Point;
  end: Point;
  /** Natural picture width ÷ displayed picture width, taken at pointer-down. */
  scale: number;
}

export interface SelectionViewProps {
  port: SelectionPort;
  /**
   * Fetches and decodes a capture's picture; resolves to the image element decoded from an
   * object URL, which the view then owns (the element is shown as it is, not decoded again).
   */
  loadImage?: (port: SelectionPort, captureId: number) => Promise<HTMLImageElement>;
}

/**
 * Runs `then` once the frame that holds the current DOM has been painted: the first animation
 * frame comes before that frame is drawn, the second after it. A page that is not on screen
 * paints no frames: it goes on at once, or as soon as it is hidden. No timer: on a busy machine
 * a frame can take longer than any guess, and going on early would show an unpainted frame.
 */
function afterNextPaint(then: () => void) {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    document.removeEventListener("visibilitychange", onHidden);
    then();
  };
  const onHidden = () => {
    if (document.visibilityState === "hidden") run();
  };
  if (typeof requestAnimationFrame !== "function" || document.visibilityState === "hidden") {
    setTimeout(run, 0);
    return;
  }
  document.addEventListener("visibilitychange", onHidden);
  requestAnimationFrame(() => requestAnimationFrame(run));
}

/** A label closer than this to the window top moves below the rectangle. */
const LABEL_ROOM = 28;

export function SelectionView({ port, loadImage = loadCaptureImage }: SelectionViewProps) {
  const [shown, setShown] = useState<ShownPicture | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [error, setError] = useState<string | null>(null);

  // Event handlers and late async results read these, not the rendered state.
  const shownRef = useRef<ShownPicture | null>(null);
  const dragRef = useRef<Drag | null>(null);
  const pendingRef = useRef<number | null>(null);
  const aliveRef = useRef(true);
  const areaRef = useRef<HTMLElement | null>(null);
  const imageRef = useRef<HTMLImageElement | null>(null);
  const announcedRef = useRef<ShownPicture | null>(null);

  const updateDrag = useCallback((next: Drag | null) => {
    dragRef.current = next;
    setDrag(next);
  }, []);

  const updateShown = useCallback((next: ShownPicture | null) => {
    const previous = shownRef.current;
    if (previous && previous !== next) releasePicture(previous.image);
    shownRef.current = next;
    setShown(next);
  }, []);

  const finishSelection = useCallback(
    (captureId: number, result: SelectionResult) => {
      // The drag ends here, but its rectangle stays drawn until the selection's end clears the
      // view: a repaint just before the window goes would hold up the other pages that share
      // this page's web process (the overlay's ask among them).
      dragRef.current = null;
      port.finish(captureId, result).catch((failure: unknown) => {
        if (!aliveRef.current) return;
        updateDrag(null);
        setError(`Auswahl ließ sich nicht beenden: ${failureText(failure)}`);
      });
    },
    [port, updateDrag],
  );

  const startSelection = useCallback(
    (captureId: number) => {
      pendingRef.current = captureId;
      loadImage(port, captureId).then(
        (image) => {
          if (!aliveRef.current || pendingRef.current !== captureId) {
            releasePicture(image);
            return;
          }
          updateDrag(null);
          setError(null);
          updateShown({ captureId, image });
        },
        (failure: unknown) => {
          if (aliveRef.current) finishSelection(captureId, { kind: "failed", message: failureText(failure) });
        },
      );
    },
    [port, loadImage, finishSelection, updateDrag, updateShown],
  );

  const endSelection = useCallback(
    (captureId: number) => {
      if (pendingRef.current === captureId) pendingRef.current = null;
      if (shownRef.current?.captureId === captureId) {
        updateDrag(null);
        updateShown(null);
      }
    },
    [updateDrag, updateShown],
  );

  // Both subscriptions live as long as the view; each is released once it has resolved. Once
  // both have come about or failed, the page says it is ready for its events.
  useEffect(() => {
    aliveRef.current = true;
    let active = true;
    const unsubscribers: UnlistenFn[] = [];
    const keep = (name: string) => ({
      ok: (unlisten: UnlistenFn) => {
        if (active) unsubscribers.push(unlisten);
        else unlisten();
      },
      failed: (failure: unknown) => {
        console.error(`Auswahl-Ereignis ${name} nicht verbunden`, failure);
      },
    });
    const start = keep("start");
    const end = keep("end");
    void Promise.all([
      port.onStart(startSelection).then(start.ok, start.failed),
      port.onEnd(endSelection).then(end.ok, end.failed),
    ]).then(() => {
      if (!active) return;
      port.ready().catch((failure: unknown) => console.error("Auswahl-Ereignisse nicht freigegeben", failure));
    });
    return () => {
      active = false;
      aliveRef.current = false;
      for (const unlisten of unsubscribers.splice(0)) unlisten();
    };
  }, [port, startSelection, endSelection]);

  // The view owns the shown picture's URL until it goes.
  useEffect(
    () => () => {
      if (shownRef.current) releasePicture(shownRef.current.image);
      shownRef.current = null;
    },
    [],
  );

  // Once a new picture is painted, the native side may show the window: it lays its own
  // copy of the picture over the page until then, so no earlier frame is ever seen.
  useEffect(() => {
    if (!shown || announcedRef.current === shown) return;
    announcedRef.current = shown;
    afterNextPaint(() => {
      if (!aliveRef.current || shownRef.current !== shown) return;
      port.show(shown.captureId).catch((failure: unknown) => {
        if (aliveRef.current) finishSelection(shown.captureId, { kind: "failed", message: failureText(failure) });
      });
    });
  }, [shown, port, finishSelection]);

  // Esc cancels while a picture is shown; no other key does anything.
  useEffect(() => {
    if (!shown) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      finishSelection(shown.captureId, { kind: "cancelled" });
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [shown, finishSelection]);

  const pointOf = (event: PointerEvent<HTMLElement>): Point => {
    const origin = areaRef.current?.getBoundingClientRect() ?? { left: 0, top: 0 };
    return { x: event.clientX - origin.left, y: event.clientY - origin.top };
  };

  const onPointerDown = (event: PointerEvent<HTMLElement>) => {
    if (!shownRef.current || event.button !== 0) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    const image = imageRef.current;
    const scale = image && image.clientWidth > 0 ? image.naturalWidth / image.clientWidth : 1;
    const point = pointOf(event);
    updateDrag({ start: point, end: point, scale });
  };

  const onPointerMove = (event: PointerEvent<HTMLElement>) => {
    const current = dragRef.current;
    if (!current) return;
    updateDrag({ ...current, end: pointOf(event) });
  };

  const onPointerUp = (event: PointerEvent<HTMLElement>) => {
    const current = dragRef.current;
    const image = imageRef.current;
    const picture = shownRef.current;
    if (!current || !image || !picture) return;
    const rect = toImageRect(
      current.start,
      pointOf(event),
      { width: image.clientWidth, height: image.clientHeight },
      { width: image.naturalWidth, height: image.naturalHeight },
    );
    if (rect) finishSelection(picture.captureId, { kind: "selected", rect });
    else updateDrag(null);
  };

  const onContextMenu = (event: MouseEvent<HTMLElement>) => {
    event.preventDefault();
    const picture = shownRef.current;
    if (picture) finishSelection(picture.captureId, { kind: "cancelled" });
  };

  if (!shown) return null;

  return (
    <main
      ref={areaRef}
      aria-label="Bereich auswählen"
      className="fixed inset-0 cursor-crosshair overflow-hidden select-none"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={() => updateDrag(null)}
      onContextMenu={onContextMenu}
    >
      <FrozenPicture picture={shown} imageRef={imageRef} />
      {/* One dim for the whole view, never touched by a drag: a drag frame repaints only the
          rectangle's old and new area, not the whole screen. */}
      <div className="pointer-events-none absolute inset-0 bg-black/50" />
      {/* The rectangle and the hint come and go inside boxes of no size that stay: putting a box
          into a full-screen one, or taking it out, makes the engine repaint the whole screen, and
          every drag's first frame would be a full-screen one. */}
      <div className="pointer-events-none absolute top-0 left-0 size-0">
        {drag && <SelectionRect drag={drag} image={shown.image} />}
      </div>
      <div className="pointer-events-none absolute top-[16px] left-1/2 size-0">{!drag && <SelectionHint />}</div>
      {error !== null && (
        <p
          role="alert"
          className="bg-hud border-hud-border pointer-events-none absolute bottom-[16px] left-1/2 -translate-x-1/2 rounded-md border px-3 py-1.5 text-[13px] whitespace-nowrap text-destructive"
        >
          {`${error} — Kürzel erneut drücken.`}
        </p>
      )}
    </main>
  );
}

/**
 * The frozen picture, filling the view. The element the loader decoded is placed into the page
 * itself (React never renders it): a new element with the same URL would make the engine decode
 * the whole picture again when the window first paints.
 */
function FrozenPicture({ picture, imageRef }: { picture: ShownPicture; imageRef: RefObject<HTMLImageElement | null> }) {
  const slotRef = useRef<HTMLDivElement | null>(null);
  useLayoutEffect(() => {
    const slot = slotRef.current;
    if (!slot) return;
    const image = picture.image;
    image.alt = "Eingefrorener Bildschirm";
    image.draggable = false;
    image.className = "pointer-events-none absolute inset-0 block h-full w-full select-none";
    slot.replaceChildren(image);
    imageRef.current = image;
    return () => {
      if (imageRef.current === image) imageRef.current = null;
      image.remove();
    };
  }, [picture, imageRef]);
  return <div ref={slotRef} className="contents" />;
}

/**
 * The dragged rectangle: the picture undimmed inside it, the border and the size label. The
 * inside is the decoded picture drawn again into a canvas of the rectangle's size over the dim,
 * so moving the pointer damages no more than the rectangle's old and new bounds.
 */
function SelectionRect({ drag, image }: { drag: Drag; image: HTMLImageElement }) {
  const left = Math.min(drag.start.x, drag.end.x);
  const top = Math.min(drag.start.y, drag.end.y);
  const width = Math.abs(drag.end.x - drag.start.x);
  const height = Math.abs(drag.end.y - drag.start.y);
  const below = top < LABEL_ROOM;
  return (
    <>
      <UndimmedPicture image={image} left={left} top={top} width={width} height={height} />
      <div
        data-testid="selection-rect"
        className="pointer-events-none absolute border border-info"
        style={{ left, top, width, height }}
      >
        <span
          data-testid="selection-size"
          className="bg-hud border-hud-border absolute left-0 rounded-sm border px-1.5 py-px text-[11px] leading-4 font-medium whitespace-nowrap text-foreground tabular-nums"
          style={below ? { bottom: -24 } : { top: -24 }}
        >
          {`${Math.round(width * drag.scale)} × ${Math.round(height * drag.scale)}`}
        </span>
      </div>
    </>
  );
}

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * The part of the shown picture under `box` (view pixels), drawn at the device's pixel grid so
 * it lines up with the picture beneath: the same pixels, only without the dim.
 */
function UndimmedPicture({ image, left, top, width, height }: Box & { image: HTMLImageElement }) {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const ratio = window.devicePixelRatio || 1;
  // Snapped to whole device pixels, as the engine snaps the border box.
  const x0 = Math.round(left * ratio);
  const y0 = Math.round(top * ratio);
  const x1 = Math.round((left + width) * ratio);
  const y1 = Math.round((top + height) * ratio);
  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const pixelsWide = Math.max(0, x1 - x0);
    const pixelsHigh = Math.max(0, y1 - y0);
    if (canvas.width !== pixelsWide) canvas.width = pixelsWide;
    if (canvas.height !== pixelsHigh) canvas.height = pixelsHigh;
    if (pixelsWide === 0 || pixelsHigh === 0 || image.clientWidth <= 0 || image.clientHeight <= 0) return;
    // jsdom has no 2D context; a missing one only leaves the inside dimmed.
    let context: CanvasRenderingContext2D | null = null;
    try {
      context = canvas.getContext("2d");
    } catch {
      context = null;
    }
    if (!context) return;
    // Picture pixels per device pixel, on each axis.
    const sx = image.naturalWidth / (image.clientWidth * ratio);
    const sy = image.naturalHeight / (image.clientHeight * ratio);
    context.imageSmoothingEnabled = sx !== 1 || sy !== 1;
    context.clearRect(0, 0, pixelsWide, pixelsHigh);
    context.drawImage(image, x0 * sx, y0 * sy, pixelsWide * sx, pixelsHigh * sy, 0, 0, pixelsWide, pixelsHigh);
  }, [image, x0, y0, x1, y1, ratio]);
  return (
    <canvas
      ref={canvasRef}
      aria-hidden="true"
      className="pointer-events-none absolute block"
      style={{ left: x0 / ratio, top: y0 / ratio, width: (x1 - x0) / ratio, height: (y1 - y0) / ratio }}
    />
  );
}

/** The hint pill, centred on the point 16 px below the middle of the window top where its box sits. */
function SelectionHint() {
  return (
    <div
      role="note"
      aria-label="Bereich ziehen · Esc oder Rechtsklick bricht ab"
      className="bg-hud border-hud-border absolute top-0 left-0 flex -translate-x-1/2 items-center gap-1 rounded-full border px-3 py-1 text-[13px] whitespace-nowrap text-foreground"
    >
      Bereich ziehen <span className="text-muted-foreground">·</span> <Kbd>Esc</Kbd> oder Rechtsklick bricht ab
    </div>
  );
}
