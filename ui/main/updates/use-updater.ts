// PLACEHOLDER until the updates part lands.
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

export function useUpdater(): UseUpdater {
  return { state: { kind: "checking" }, checkNow: () => undefined, install: () => undefined };
}
