// The settings store through the window shell's store service.
import { listen, Store, STORE_CHANGE_EVENT, invoke } from "../bridge";
import {
  settingsStoreFile,
  settingsStoreOptions,
  type SettingsBackend,
  type SettingsStore,
  type StoreChange,
} from "./store";

/** Opens "settings.json"; every call asks the store service again (one resource id per file for the process). */
export function openSettingsStore(): Promise<SettingsStore> {
  return Store.load(settingsStoreFile, {
    autoSave: settingsStoreOptions.autoSave,
    defaults: { ...settingsStoreOptions.defaults },
  });
}

/** Subscribes to "store://change" of every store; resolves to the unsubscribe function. */
export function onStoreChange(handler: (change: StoreChange) => void): Promise<() => void> {
  return listen<StoreChange>(STORE_CHANGE_EVENT, (event) => handler(event.payload));
}

/** The native side of the main page's settings. */
export const bridgeSettingsBackend: SettingsBackend = Object.freeze({
  openSettingsStore,
  existingStoreFile: (name: string) => invoke<string | null>("existing_store_file", { name }),
  applyShortcuts: () => invoke("shortcuts_apply"),
  onStoreChange,
});
