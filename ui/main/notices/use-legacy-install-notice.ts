// A notice when an installation under the product's former name is still present.
import { invoke } from "../../shared/bridge";
import { failureText } from "../../shared/failure-text";
import { displayName, formerDisplayName } from "../../shared/product-name";
import { useOnceNotice } from "./use-once-notice";

/** The notice for an answer of `legacy_install_present`, or none. */
export function legacyInstallNotice(answer: unknown): string | null {
  if (answer === false) return null;
  if (answer === true) {
    return `„${formerDisplayName}“ ist noch installiert (früherer Name dieser App). Über die Paketverwaltung deinstallieren und dabei die Daten im Benutzerordner nicht löschen — sie gehören auch zu ${displayName}.`;
  }
  return `Prüfung auf die alte Installation fehlgeschlagen: unerwartete Antwort ${JSON.stringify(answer)}`;
}

export async function checkLegacyInstall(): Promise<string | null> {
  try {
    return legacyInstallNotice(await invoke("legacy_install_present"));
  } catch (failure) {
    return `Prüfung auf die alte Installation fehlgeschlagen: ${failureText(failure)}`;
  }
}

export function useLegacyInstallNotice(): string | null {
  return useOnceNotice(checkLegacyInstall);
}
