// Keeps the program up to date: a check when the page starts and every 6 hours, the outcome as
// one state, and on request the download, installation and restart.
import { useCallback, useEffect, useRef, useState } from "react";
import { failureText } from "../../shared/failure-text";
import { checkForUpdate, downloadAndInstall, restartProgram, type DownloadEvent, type FoundUpdate } from "./updater";

export type UpdaterState =
  | { kind: "checking" }
  | { kind: "up-to-date" }
  | { kind: "available"; version: string }
  | { kind: "downloading"; version: string; percent: number | null }
  | { kind: "installing"; version: string }
  | { kind: "error"; phase: "check" | "install"; message: string };

export interface UseUpdater {
  state: UpdaterState;
  checkNow: () => void;
  install: () => void;
}

/** Time between the periodic checks. */
export const updateCheckPeriodMs = 6 * 60 * 60 * 1000;
/** Time limit of one check, handed to the updater. */
export const updateCheckTimeoutMs = 30_000;

export function isUpdaterBusy(state: UpdaterState): boolean {
  return state.kind === "downloading" || state.kind === "installing";
}

export function useUpdater(): UseUpdater {
  const [state, setShown] = useState<UpdaterState>({ kind: "checking" });
  const latest = useRef<UpdaterState>({ kind: "checking" });
  const found = useRef<FoundUpdate | null>(null);
  const checks = useRef(0);
  const inUse = useRef(true);

  const setState = useCallback((next: UpdaterState) => {
    latest.current = next;
    if (inUse.current) setShown(next);
  }, []);

  const checkNow = useCallback(() => {
    if (isUpdaterBusy(latest.current)) return;
    const check = ++checks.current;
    setState({ kind: "checking" });
    // A newer check, or a download begun meanwhile, makes this answer stale.
    const stale = () => check !== checks.current || isUpdaterBusy(latest.current);
    checkForUpdate(updateCheckTimeoutMs).then(
      (update) => {
        if (stale()) return;
        found.current = update;
        setState(update ? { kind: "available", version: update.version } : { kind: "up-to-date" });
      },
      (failure: unknown) => {
        if (stale()) return;
        setState({ kind: "error", phase: "check", message: failureText(failure) });
      },
    );
  }, [setState]);

  const install = useCallback(() => {
    const update = found.current;
    if (!update || isUpdaterBusy(latest.current)) return;
    const version = update.version;
    setState({ kind: "downloading", version, percent: null });
    let total = 0;
    let received = 0;
    const onEvent = (event: DownloadEvent) => {
      if (event.event === "Started") {
        total = event.data?.contentLength ?? 0;
      } else if (event.event === "Progress") {
        received += event.data.chunkLength;
        const percent = total > 0 ? Math.min(100, Math.round((received / total) * 100)) : null;
        setState({ kind: "downloading", version, percent });
      } else {
        setState({ kind: "installing", version });
      }
    };
    downloadAndInstall(update, onEvent)
      .then(() => restartProgram())
      .catch((failure: unknown) => {
        setState({ kind: "error", phase: "install", message: failureText(failure) });
      });
  }, [setState]);

  useEffect(() => {
    inUse.current = true;
    checkNow();
    const timer = setInterval(() => {
      if (latest.current.kind !== "available") checkNow();
    }, updateCheckPeriodMs);
    return () => {
      inUse.current = false;
      clearInterval(timer);
    };
  }, [checkNow]);

  return { state, checkNow, install };
}
