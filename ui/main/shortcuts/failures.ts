// The failures of the last shortcut apply, as the main page shows them.
import { useEffect, useState } from "react";
import { eventsReady, invoke, listen, type UnlistenFn } from "../../shared/bridge";
import { failureText } from "../../shared/failure-text";

/** One shortcut that is not in effect after an apply, with the reason. */
export interface ShortcutFailure {
  accelerator: string;
  message: string;
}

export const shortcutsAppliedEvent = "shortcuts://applied";

export function failureTexts(failures: readonly ShortcutFailure[]): string[] {
  return failures.map((failure) => `Kürzel ${failure.accelerator} nicht verfügbar: ${failure.message}`);
}

function asFailures(value: unknown): ShortcutFailure[] {
  if (!Array.isArray(value)) throw new Error(`Unerwartete Kürzel-Liste: ${JSON.stringify(value)}`);
  return value as ShortcutFailure[];
}

/** The native side as the hook sees it. */
export interface ShortcutFailuresPort {
  /** The failures of the latest apply (`shortcut_failures`). */
  current(): Promise<unknown>;
  /** Follows "shortcuts://applied" addressed to this window. */
  onApplied(handler: (payload: unknown) => void): Promise<UnlistenFn>;
  /**
   * Tells the native side that the page has set its start listeners: "shortcuts://applied" is
   * the one event addressed to the main window, so its subscription is the one to wait for.
   */
  ready(): Promise<void>;
}

export const shortcutFailuresPort: ShortcutFailuresPort = {
  current: () => invoke("shortcut_failures"),
  // Addressed to the main window, whose page this is.
  onApplied: (handler) => listen<unknown>(shortcutsAppliedEvent, (event) => handler(event.payload), { target: "main" }),
  ready: eventsReady,
};

/**
 * The failure texts from the start of the main page: the answer of `shortcut_failures` until the
 * first "shortcuts://applied" event, then always the latest event's list.
 */
export function useShortcutFailures(port: ShortcutFailuresPort = shortcutFailuresPort): string[] {
  const [texts, setTexts] = useState<string[]>([]);
  const [subscribeError, setSubscribeError] = useState<string | null>(null);

  useEffect(() => {
    let gone = false;
    let eventCame = false;
    let unlisten: UnlistenFn | null = null;

    const fromList = (value: unknown) => {
      try {
        return failureTexts(asFailures(value));
      } catch (failure) {
        return [`Kürzel-Status nicht abrufbar: ${failureText(failure)}`];
      }
    };

    port.current().then(
      (value) => {
        if (!gone && !eventCame) setTexts(fromList(value));
      },
      (failure: unknown) => {
        if (!gone && !eventCame) setTexts([`Kürzel-Status nicht abrufbar: ${failureText(failure)}`]);
      },
    );

    let subscription: Promise<UnlistenFn>;
    try {
      subscription = port.onApplied((payload) => {
        if (gone) return;
        eventCame = true;
        setTexts(fromList(payload));
      });
    } catch (failure) {
      subscription = Promise.reject(failure);
    }
    subscription
      .then(
        (off) => {
          if (gone) off();
          else unlisten = off;
        },
        (failure: unknown) => {
          if (!gone) setSubscribeError(`Kürzel-Änderungen nicht verfolgbar: ${failureText(failure)}`);
        },
      )
      .then(() => {
        if (gone) return;
        port.ready().catch((failure: unknown) => {
          if (!gone) setSubscribeError(`Kürzel-Änderungen nicht freigegeben: ${failureText(failure)}`);
        });
      });

    return () => {
      gone = true;
      unlisten?.();
    };
  }, [port]);

  return subscribeError === null ? texts : [subscribeError, ...texts];
}
