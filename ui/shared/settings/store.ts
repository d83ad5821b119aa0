// The settings document in the shell's settings store: the load states of the
// main page, the write-back of a migrated document and following the key.
// The store operations themselves are reached through `SettingsStore`
// (bridge-backed in the pages, a fake in the tests).
import type { StoreChange } from "../bridge";
import { failureText } from "../failure-text";
import { readStoredSettings } from "./migrations";
import type { Settings, SettingsIssue } from "./schema";

export type { StoreChange };

export const settingsStoreFile = "settings.json";
export const settingsKey = "settings";
/** The same for every page and every opening: explicit saves only; a missing or unreadable file gives an empty store. */
export const settingsStoreOptions = Object.freeze({ autoSave: false, defaults: Object.freeze({}) });

/** An open store file. Rejections carry the store's error text. */
export interface SettingsStore {
  readonly rid: number;
  /** The value, or `undefined` when the key does not exist. */
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  save(): Promise<void>;
}

/** What the hook needs of the native side. */
export interface SettingsBackend {
  openSettingsStore(): Promise<SettingsStore>;
  /** Null when no such file exists in the application-data folder, else its full path. */
  existingStoreFile(name: string): Promise<string | null>;
  applyShortcuts(): Promise<unknown>;
  /** Subscribes to "store://change"; resolves to the unsubscribe function. */
  onStoreChange(handler: (change: StoreChange) => void): Promise<() => unknown>;
}

export type SettingsState =
  | { status: "loading" }
  | { status: "ready"; settings: Settings }
  | { status: "newer"; issues: SettingsIssue[] }
  | { status: "invalid"; issues: SettingsIssue[]; raw: unknown }
  | { status: "unreadable"; message: string };

/** Kept after a load that migrated: the migrated member paths and the write-back's failure text, if any. */
export interface MigrationReport {
  fields: string[];
  error: string | null;
}

export function settingsStateFromValue(value: unknown): SettingsState {
  const read = readStoredSettings(value);
  if (read.ok) return { status: "ready", settings: read.settings };
  if (read.newerVersion) return { status: "newer", issues: read.issues };
  return { status: "invalid", issues: read.issues, raw: value };
}

/** `set` then `save`; null on success, else the text for the migration report. */
export async function writeMigratedSettings(store: SettingsStore, settings: Settings): Promise<string | null> {
  try {
    await store.set(settingsKey, settings);
    await store.save();
    return null;
  } catch (failure) {
    return `Umgestellte Einstellungen nicht in die Datei geschrieben: ${failureText(failure)}`;
  }
}

/**
 * Keeps only the change notices of `store`'s resource id and `key`; hands on
 * the value, or `undefined` when the key no longer exists.
 */
export function changeFilter(
  store: Pick<SettingsStore, "rid">,
  key: string,
  onValue: (value: unknown) => void,
): (change: StoreChange) => void {
  return (change) => {
    if (change.resourceId !== store.rid || change.key !== key) return;
    onValue(change.exists ? change.value : undefined);
  };
}
