import { quotedValue } from "../../shared/outside-text";
import type { UpdaterState } from "./use-updater";

/** The words of the update row for a state; the offered version comes from the update server. */
export function updaterStatusLabel(state: UpdaterState): string {
  const version = "version" in state ? quotedValue(state.version) : "";
  switch (state.kind) {
    case "checking":
      return "Suche nach Updates …";
    case "up-to-date":
      return "Aktuell";
    case "available":
      return `Update auf v${version} verfügbar`;
    case "downloading":
      return state.percent === null ? `Lade v${version} …` : `Lade v${version} … ${state.percent} %`;
    case "installing":
      return `Installiere v${version} …`;
    case "error":
      return state.phase === "check" ? "Update-Prüfung fehlgeschlagen" : "Update fehlgeschlagen";
  }
}
