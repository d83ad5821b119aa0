// Following the stored settings that the overlay draws with: the `interact` accelerator of
// the mode hint and the panel opacities. Every saved change applies at once.
import type { UnlistenFn } from "../shared/bridge";
import {
  changeFilter,
  defaultSettings,
  isPlainObject,
  migrateSettings,
  onStoreChange,
  openSettingsStore,
  overlaySchema,
  readSchemaVersion,
  settingsKey,
  type SettingsStore,
  type StoreChange,
} from "../shared/settings";

export type OpacityResult = { valid: true; read: number; write: number } | { valid: false; message: string };

/** A watcher: delivers the current value and every later one; resolves to the unsubscribe function. */
export type Watcher<T> = (callback: (value: T) => void) => Promise<UnlistenFn>;

export interface WatchBackend {
  openSettingsStore(): Promise<SettingsStore>;
  onStoreChange(handler: (change: StoreChange) => void): Promise<() => unknown>;
}

const bridgeBackend: WatchBackend = { openSettingsStore, onStoreChange };

/** The accelerator of the writing-mode shortcut; null when the stored one is unusable. Not migrated or validated. */
export function interactShortcutOf(value: unknown): string | null {
  const fallback = defaultSettings.shortcuts.interact;
  if (!isPlainObject(value) || !Object.hasOwn(value, "shortcuts")) return fallback;
  const shortcuts = value.shortcuts;
  if (!isPlainObject(shortcuts)) return null;
  if (!Object.hasOwn(shortcuts, "interact")) return fallback;
  return typeof shortcuts.interact === "string" ? shortcuts.interact.trim() : null;
}

/** The two panel opacities, or the message that makes the panel opaque. */
export function overlayOpacityOf(value: unknown): OpacityResult {
  if (!isPlainObject(value)) {
    return { valid: true, read: defaultSettings.overlay.readOpacity, write: defaultSettings.overlay.writeOpacity };
  }
  if (readSchemaVersion(value) === null) {
    return { valid: false, message: `Ungültige Schema-Version: ${JSON.stringify(value.version)}` };
  }
  const parsed = overlaySchema.safeParse(migrateSettings(value).raw.overlay);
  if (parsed.success) return { valid: true, read: parsed.data.readOpacity, write: parsed.data.writeOpacity };
  const first = parsed.error.issues[0];
  if (first === undefined) throw new Error("overlaySchema failed without an issue");
  return { valid: false, message: first.message };
}

/**
 * Subscribes to changes of the key `settings`, then reads it once; every value goes through
 * the transform to the callback. A failing first read removes the subscription and fails.
 */
export async function watchSettings<T>(
  transform: (value: unknown) => T,
  callback: (value: T) => void,
  backend: WatchBackend = bridgeBackend,
): Promise<UnlistenFn> {
  const store = await backend.openSettingsStore();
  let changed = false;
  const unlisten = await backend.onStoreChange(
    changeFilter(store, settingsKey, (value) => {
      changed = true;
      try {
        callback(transform(value));
      } catch (error) {
        console.error("Einstellungen nicht lesbar", error);
      }
    }),
  );
  try {
    const value = await store.get(settingsKey);
    const transformed = transform(value);
    // A change that came meanwhile is at least as new as this read.
    if (!changed) callback(transformed);
  } catch (failure) {
    unlisten();
    throw failure;
  }
  return () => {
    unlisten();
  };
}

export const watchInteract: Watcher<string | null> = (callback) => watchSettings(interactShortcutOf, callback);
export const watchOpacity: Watcher<OpacityResult> = (callback) => watchSettings(overlayOpacityOf, callback);
