import type { UpdaterState } from "./use-updater";

/** The words of the update row for a state. */
export function updaterStatusLabel(state: UpdaterState): string {
  switch (state.kind) {
    case "checking":
      return "Suche nach Updates …";
    case "up-to-date":
      return "Aktuell";
    case "available":
      return `Update auf v${state.version} verfügbar`;
    case "downloading":
      return state.percent === null ? `Lade v${state.version} …` : `Lade v${state.version} … ${state.percent} %`;
    case "installing":
      return `Installiere v${state.version} …`;
    case "error":
      return state.phase === "check" ? "Update-Prüfung fehlgeschlagen" : "Update fehlgeschlagen";
  }
}
