// The whole overlay panel: header, content area and footer, the page's subscriptions and
// its keyboard.
import { useCallback, useEffect, useSyncExternalStore, type CSSProperties } from "react";
import { CheckIcon, CopyIcon, CropIcon, MonitorIcon, SparklesIcon, XIcon } from "lucide-react";
import { usePacedSnapshot } from "../shared/ai";
import type { UnlistenFn } from "../shared/bridge";
import { Alert } from "../shared/components/alert";
import { Button } from "../shared/components/button";
import { failureText } from "../shared/failure-text";
import { Kbd, KbdCombo, acceleratorKeys, joinClassNames } from "../shared/keys";
import { displayName } from "../shared/product-name";
import { timelineMark } from "../shared/timeline";
import { AnswerView } from "./AnswerView";
import { CaptureAffinityBadge } from "./CaptureAffinityBadge";
import { answerTextWaiting, onlyAnswerTextGrew } from "./draw-pace";
import type { ControllerState, OverlayController } from "./controller";
import { viewState } from "./follow-up";
import { FollowUpForm } from "./FollowUpForm";
import type { OverlayFlow } from "./overlay-flow";
import { isCorner } from "./placement";
import type { OpacityResult, Watcher } from "./settings-watch";
import { hasTextSelection } from "./text-selection";
import type { CaptureMode, FlowEvent, FlowState } from "./types";
import { useCopyAnswer } from "./use-copy-answer";
import { useScrollAnchor } from "./use-scroll-anchor";
import { useSettingsWatch } from "./use-settings-watch";
import { EVENT_CORNER, EVENT_INTERACT, EVENT_TOGGLE } from "./window-port";

export interface OverlayRootProps {
  controller: OverlayController;
  flow: OverlayFlow;
  subscribe: (event: string, handler: (payload: unknown) => void) => Promise<UnlistenFn>;
  subscribeCapture: (dispatch: (event: FlowEvent) => void) => Promise<UnlistenFn>;
  /** Tells the native side that the page's event subscriptions are in place (or failed). */
  eventsReady: () => Promise<void>;
  watchInteract: Watcher<string | null>;
  watchOpacity: Watcher<OpacityResult>;
}

export type FrameKind = "broadcast" | "interactive" | "none";

export function frameKind(controller: ControllerState): FrameKind {
  if (controller.capture !== null && !controller.capture.excluded) return "broadcast";
  return controller.interactive ? "interactive" : "none";
}

/** The answer the copy button and the copy shortcut copy, if any. */
export function copyTextOf(state: FlowState): string | null {
  const shown = state.shown;
  if (shown === null) return null;
  if (shown.answer.status === "answered") return shown.answer.text;
  return shown.turns.at(-1)?.answer ?? null;
}

function captureModeOf(state: FlowState): CaptureMode | null {
  return state.capture?.mode ?? state.shown?.mode ?? null;
}

const frameClasses: Record<FrameKind, string> = {
  none: "border-hud-border",
  interactive: "border-2 border-warning shadow-[0_0_0_3px_color-mix(in_srgb,var(--warning)_30%,transparent)]",
  broadcast: "border-[3px] border-destructive shadow-[0_0_0_4px_color-mix(in_srgb,var(--destructive)_30%,transparent)]",
};
const broadcastWriting =
  "shadow-[inset_0_0_0_2px_var(--warning),0_0_0_4px_color-mix(in_srgb,var(--destructive)_30%,transparent)]";

function ModeIcon({ mode }: { mode: CaptureMode | null }) {
  if (mode === "fullscreen") return <MonitorIcon role="img" aria-label="Vollbild" className="size-4 shrink-0" />;
  if (mode === "region") return <CropIcon role="img" aria-label="Bereich" className="size-4 shrink-0" />;
  return <SparklesIcon aria-hidden="true" className="size-4 shrink-0" />;
}

function ModeHint({ interactive, accelerator }: { interactive: boolean; accelerator: string | null | undefined }) {
  if (interactive) {
    return (
      <p data-testid="mode-hint" className="text-hud-muted text-halo flex items-center gap-1.5 text-xs">
        <span className="text-warning font-medium">Schreibmodus</span>
        <Kbd>Esc</Kbd>
        <span>Lesemodus</span>
      </p>
    );
  }
  const keys = typeof accelerator === "string" && accelerator !== "" ? acceleratorKeys(accelerator) : null;
  return (
    <p data-testid="mode-hint" className="text-hud-muted text-halo flex items-center gap-1.5 text-xs">
      <span>Lesemodus</span>
      {keys !== null && (
        <>
          <KbdCombo keys={keys} />
          <span> Schreibmodus</span>
        </>
      )}
    </p>
  );
}

export function OverlayRoot({
  controller,
  flow,
  subscribe,
  subscribeCapture,
  eventsReady,
  watchInteract,
  watchOpacity,
}: OverlayRootProps) {
  // A streaming answer's new text is drawn at most once a frame; every other change at once.
  const state = usePacedSnapshot(flow, onlyAnswerTextGrew, answerTextWaiting);
  const window_ = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  const accelerator = useSettingsWatch(watchInteract, controller, "Kürzel");
  const opacity = useSettingsWatch(watchOpacity, controller, "Deckkraft");
  const { copied, copy } = useCopyAnswer(copyTextOf(state), controller.reportError);

  // Shortcut events, capture events and the first capture-exclusion check, for the view's life.
  // Once every subscription has come about or failed, the page says it is ready: events sent
  // to it before wait for that, however long a busy machine takes.
  useEffect(() => {
    let active = true;
    const removers: UnlistenFn[] = [];
    const keep = (remove: UnlistenFn) => {
      if (active) removers.push(remove);
      else remove();
    };
    void controller.refreshCapture();
    const handlers: [string, (payload: unknown) => void][] = [
      [EVENT_TOGGLE, () => void controller.toggleVisible()],
      [EVENT_INTERACT, () => void controller.toggleInteractive()],
      [
        EVENT_CORNER,
        (payload) => {
          if (isCorner(payload)) void controller.moveToCorner(payload);
          else controller.reportFault(`Unbekannte Ecke im Kürzel-Ereignis: ${JSON.stringify(payload)}`);
        },
      ],
    ];
    const subscriptions = handlers.map(([name, handler]) =>
      subscribe(name, handler).then(keep, (failure: unknown) => {
        if (active) controller.reportFault(`Kürzel-Ereignis ${name} nicht verbunden: ${failureText(failure)}`);
      }),
    );
    subscriptions.push(
      subscribeCapture(flow.dispatch).then(keep, (failure: unknown) => {
        if (active) controller.reportFault(`Aufnahme-Ereignisse nicht verbunden: ${failureText(failure)}`);
      }),
    );
    void Promise.all(subscriptions).then(() => {
      if (!active) return;
      eventsReady().catch((failure: unknown) => {
        if (active) controller.reportFault(`Ereignisse nicht freigegeben: ${failureText(failure)}`);
      });
    });
    return () => {
      active = false;
      for (const remove of removers.splice(0)) remove();
    };
  }, [controller, flow, subscribe, subscribeCapture, eventsReady]);

  // Keys reach the page only in the writing mode.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        void controller.leaveInteractive();
        return;
      }
      if ((event.ctrlKey || event.metaKey) && (event.key === "c" || event.key === "C")) {
        if (!hasTextSelection() && copy()) event.preventDefault();
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [controller, copy]);

  const onSend = useCallback(
    (text: string): boolean => {
      const sent = flow.followUp(text);
      if (sent) void controller.leaveInteractive();
      return sent;
    },
    [flow, controller],
  );

  // A new exchange lands 12 px below the top of the content area and stays there while what is
  // above it changes height, until the user scrolls.
  const scrollArea = useScrollAnchor(state.shown?.generation);

  // For the benchmarks (TL_TIMELINE): when an answer's end has been drawn, on the wall clock in
  // ms (the console's lines reach standard output late when the engine buffers them).
  const answer = state.shown?.answer;
  const ended = answer?.status === "answered" || answer?.status === "error" || answer?.status === "cancelled" ? answer : null;
  useEffect(() => {
    if (ended === null) return;
    const at = (performance.timeOrigin + performance.now()).toFixed(1);
    timelineMark(`overlay: answer drawn (${ended.status}, ${ended.text.length} characters) at ${at}`);
  }, [ended]);

  const view = viewState(state);
  const opacityProblem = opacity !== undefined && !opacity.valid ? opacity.message : null;
  const panelOpacity =
    opacity === undefined || !opacity.valid ? 100 : window_.interactive ? opacity.write : opacity.read;
  const frame = frameKind(window_);
  const showContent = window_.error !== null || window_.faults.length > 0 || opacityProblem !== null || view !== "idle";
  const bottom = window_.corner === "bottomLeft" || window_.corner === "bottomRight";

  return (
    <main
      data-corner={window_.corner}
      className={`flex h-screen w-full flex-col overflow-hidden p-1 ${bottom ? "justify-end" : "justify-start"}`}
    >
      <section
        aria-label={displayName}
        data-interactive={window_.interactive}
        data-frame={frame}
        style={{ "--hud-alpha": `${panelOpacity}%` } as CSSProperties}
        className={joinClassNames(
          // Shared pieces inside the panel (sources, placeholders) dim with the panel's own muted colour.
          "[--muted-foreground:var(--hud-muted)]",
          "bg-hud text-foreground flex max-h-full min-h-0 flex-col rounded-[12px] border transition-[border-color,box-shadow] duration-200",
          frameClasses[frame],
          frame === "broadcast" && window_.interactive && broadcastWriting,
        )}
      >
        <header className="border-hud-border flex h-10 shrink-0 items-center gap-2 border-b px-3">
          <ModeIcon mode={captureModeOf(state)} />
          <h1 className="text-halo min-w-0 flex-1 truncate text-[13px] font-medium">{displayName}</h1>
          <CaptureAffinityBadge status={window_.capture} />
          <Button variant="ghost" size="icon-xs" aria-label="Overlay schließen" onClick={() => void controller.hide()}>
            <XIcon aria-hidden="true" />
          </Button>
        </header>
        {showContent && (
          <div ref={scrollArea} data-scroll="" className="text-halo flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-3">
            {window_.faults.map((fault) => (
              <Alert key={fault} text={fault} />
            ))}
            {window_.error !== null && <Alert text={window_.error} />}
            {opacityProblem !== null && (
              <Alert text={`Deckkraft in den Einstellungen ungültig: ${opacityProblem} Bis zur Korrektur ist das Panel deckend.`} />
            )}
            <AnswerView
              state={state}
              actions={
                // As far below the answer as the area's own gap puts what follows an exchange.
                <div className="mt-1 flex justify-end">
                  <Button
                    variant="ghost"
                    size="xs"
                    aria-label={copied ? "Antwort kopiert" : "Antwort kopieren"}
                    onClick={() => void copy()}
                  >
                    {copied ? <CheckIcon aria-hidden="true" /> : <CopyIcon aria-hidden="true" />}
                    {copied ? "Kopiert" : "Kopieren"}
                  </Button>
                </div>
              }
            />
            {/*
              The area's last element never changes. The engine lays out the whole of the
              element that becomes or stops being the last one (for an earlier answer of 1 MB,
              a quarter of a second) when a new exchange starts below an answer. It takes no
              room: its margin takes back the gap before it.
            */}
            <div aria-hidden="true" className="-mt-3" />
          </div>
        )}
        <footer className="border-hud-border flex shrink-0 flex-col gap-2 border-t px-3 py-2">
          <FollowUpForm
            key={state.shown?.captureId ?? "none"}
            state={state}
            interactive={window_.interactive}
            onSend={onSend}
          />
          <ModeHint interactive={window_.interactive} accelerator={accelerator} />
        </footer>
      </section>
    </main>
  );
}
