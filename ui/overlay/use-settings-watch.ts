import { useEffect, useState } from "react";
import type { UnlistenFn } from "../shared/bridge";
import { failureText } from "../shared/failure-text";
import type { Watcher } from "./settings-watch";

/** The last value a settings watcher delivered (undefined at first); a failing watcher becomes a fault. */
export function useSettingsWatch<T>(
  watcher: Watcher<T>,
  controller: { reportFault(text: string): void },
  label: string,
): T | undefined {
  const [value, setValue] = useState<{ value: T } | undefined>(undefined);
  useEffect(() => {
    let active = true;
    let unlisten: UnlistenFn | undefined;
    watcher((next) => {
      if (active) setValue({ value: next });
    }).then(
      (remove) => {
        if (active) unlisten = remove;
        else remove();
      },
      (failure: unknown) => {
        if (active) controller.reportFault(`Einstellungen nicht lesbar (${label}): ${failureText(failure)}`);
      },
    );
    return () => {
      active = false;
      unlisten?.();
    };
  }, [watcher, controller, label]);
  return value?.value;
}
