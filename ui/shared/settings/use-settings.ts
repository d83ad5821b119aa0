// The main page's settings: loading once at start, following later changes,
// saving (then re-applying the shortcuts) and repairing.
import { useCallback, useEffect, useRef, useState } from "react";
import { failureMessage, failureText } from "../failure-text";
import { defaultSettings } from "./defaults";
import { bridgeSettingsBackend } from "./open-store";
import { readStoredSettings } from "./migrations";
import { repairSettings } from "./repair";
import { validateSettings, type Settings, type SettingsIssue } from "./schema";
import {
  changeFilter,
  settingsKey,
  settingsStateFromValue,
  settingsStoreFile,
  writeMigratedSettings,
  type MigrationReport,
  type SettingsBackend,
  type SettingsState,
  type SettingsStore,
} from "./store";

export interface UseSettings {
  state: SettingsState;
  /** Validates, stores, saves and re-applies the shortcuts; the problems, empty on success. */
  save(settings: Settings): Promise<SettingsIssue[]>;
  /** Resets the members an invalid document's problems name, then saves; the problems, empty on success. */
  repair(): Promise<SettingsIssue[]>;
  migration: MigrationReport | null;
}

export const unreadableFileText = (path: string) =>
  `${path} existiert, enthält aber keine lesbaren Einstellungen (beschädigt, gesperrt oder ohne Eintrag „settings“). Die Datei wird nicht überschrieben. Datei reparieren oder umbenennen (dann gelten die Vorgaben) und die App neu starten.`;

const problem = (message: string, path = ""): SettingsIssue[] => [{ path, message }];

export function useSettings(backend: SettingsBackend = bridgeSettingsBackend): UseSettings {
  const [state, setStateValue] = useState<SettingsState>({ status: "loading" });
  const [migration, setMigration] = useState<MigrationReport | null>(null);
  const stateRef = useRef<SettingsState>(state);
  const storeRef = useRef<SettingsStore | null>(null);
  const aliveRef = useRef(false);
  const backendRef = useRef(backend);
  backendRef.current = backend;

  const setState = useCallback((next: SettingsState) => {
    if (!aliveRef.current) return;
    stateRef.current = next;
    setStateValue(next);
  }, []);

  useEffect(() => {
    aliveRef.current = true;
    let disposed = false;
    let unsubscribe: (() => unknown) | null = null;
    const release = (off: () => unknown) => {
      try {
        const ended = off();
        if (ended instanceof Promise) ended.catch(() => undefined);
      } catch {
        // Nothing more to release.
      }
    };

    const load = async () => {
      const store = await backend.openSettingsStore();
      if (disposed) return;
      const value = await store.get(settingsKey);
      if (disposed) return;
      const read = readStoredSettings(value);

      if (value === undefined) {
        const path = await backend.existingStoreFile(settingsStoreFile);
        if (disposed) return;
        if (path !== null) {
          // The file is there but gave no settings: never overwrite it.
          setState({ status: "unreadable", message: unreadableFileText(path) });
          return;
        }
        await store.set(settingsKey, defaultSettings);
        await store.save();
        if (disposed) return;
      } else if (read.ok && read.migrated.length > 0) {
        const error = await writeMigratedSettings(store, read.settings);
        if (disposed) return;
        setMigration({ fields: read.migrated, error });
      }

      const off = await backend.onStoreChange(
        changeFilter(store, settingsKey, (next) => {
          if (!disposed) setState(settingsStateFromValue(next));
        }),
      );
      if (disposed) {
        release(off);
        return;
      }
      unsubscribe = off;
      storeRef.current = store;
      setState(read.ok ? { status: "ready", settings: read.settings } : settingsStateFromValue(value));
    };

    load().catch((failure: unknown) => {
      if (!disposed) setState({ status: "unreadable", message: failureMessage(failure) });
    });

    return () => {
      disposed = true;
      aliveRef.current = false;
      storeRef.current = null;
      if (unsubscribe) release(unsubscribe);
    };
  }, [backend, setState]);

  const persist = useCallback(
    async (document: unknown): Promise<SettingsIssue[]> => {
      const validation = validateSettings(document);
      if (!validation.ok) return validation.issues;
      const store = storeRef.current;
      if (!store) return problem("Einstellungen sind noch nicht geladen.");
      try {
        await store.set(settingsKey, validation.settings);
        await store.save();
      } catch (failure) {
        return problem(`Speichern fehlgeschlagen: ${failureText(failure)}`);
      }
      setState({ status: "ready", settings: validation.settings });
      try {
        await backendRef.current.applyShortcuts();
      } catch (failure) {
        return problem(`Kürzel nicht übernommen: ${failureText(failure)}`, "shortcuts");
      }
      return [];
    },
    [setState],
  );

  const save = useCallback(
    async (settings: Settings): Promise<SettingsIssue[]> => {
      const current = stateRef.current;
      if (current.status !== "ready") return problem(`Speichern nicht möglich (Zustand: ${current.status}).`);
      return persist(settings);
    },
    [persist],
  );

  const repair = useCallback(async (): Promise<SettingsIssue[]> => {
    const current = stateRef.current;
    if (current.status !== "invalid") return [];
    let repaired: Settings;
    try {
      repaired = repairSettings(current.raw, current.issues);
    } catch (failure) {
      return problem(`Zurücksetzen fehlgeschlagen: ${failureText(failure)}`);
    }
    return persist(repaired);
  }, [persist]);

  return { state, save, repair, migration };
}
