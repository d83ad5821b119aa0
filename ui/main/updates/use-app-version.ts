// PLACEHOLDER until the updates part lands: the version state of the main page.
export type VersionState = { state: "loading" } | { state: "ready"; version: string } | { state: "error"; message: string };

export function useAppVersion(): VersionState {
  return { state: "loading" };
}
