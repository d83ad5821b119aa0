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
