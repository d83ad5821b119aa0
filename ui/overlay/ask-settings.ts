// The four request fields of an ask, read from the stored settings for every question.
import { openSettingsStore, readStoredSettings, settingsKey, type SettingsStore } from "../shared/settings";
import type { AskSettings } from "./types";

/** Fails with a German text when no usable settings are stored; writes nothing back. */
export async function loadAskSettings(open: () => Promise<SettingsStore> = openSettingsStore): Promise<AskSettings> {
  const store = await open();
  const value = await store.get(settingsKey);
  if (value === undefined) throw new Error("Keine Einstellungen gespeichert (Grund im Hauptfenster).");
  const read = readStoredSettings(value);
  if (!read.ok) {
    throw new Error(read.issues.map((issue) => `${issue.path === "" ? "Einstellungen" : issue.path}: ${issue.message}`).join("; "));
  }
  const settings = read.settings;
  const template = settings.templates.find((candidate) => candidate.id === settings.activeTemplateId);
  if (template === undefined) throw new Error(`Aktive Vorlage „${settings.activeTemplateId}" fehlt.`);
  return {
    model: settings.ai.model,
    reasoningEffort: settings.ai.reasoningEffort,
    instructions: template.instruction,
    webSearch: settings.ai.webSearch,
  };
}

/** Subscribes to every saved settings change; resolves to the unsubscribe function. */
export type ChangeSubscription = (handler: () => void) => Promise<() => unknown>;

/**
 * The settings of the next ask, read ahead: `prepare` starts a read as soon as a capture
 * begins, so the ask need not wait for it; `read` hands out that read once, or reads afresh
 * when none is prepared or a saved change may have come after it started (and until the
 * change subscription is in place, always). A failed read ahead is handed out as it is, like
 * a failed read on the spot.
 */
export class AskSettingsReader {
  readonly #load: () => Promise<AskSettings>;
  #ahead: Promise<AskSettings> | null = null;
  #watching = false;

  constructor(load: () => Promise<AskSettings>, subscribe: ChangeSubscription) {
    this.#load = load;
    subscribe(() => {
      this.#ahead = null;
    }).then(
      () => {
        this.#watching = true;
      },
      (failure: unknown) => console.error("Einstellungsänderungen nicht verbunden", failure),
    );
  }

  prepare = (): void => {
    if (!this.#watching) return;
    const ahead = this.#load();
    ahead.catch(() => {});  // handed to the ask, which reports it
    this.#ahead = ahead;
  };

  read = (): Promise<AskSettings> => {
    const ahead = this.#ahead;
    this.#ahead = null;
    return ahead ?? this.#load();
  };
}
