// What the open settings dialog shows for each load state of the settings.
import { useCallback, useRef, useState } from "react";
import { Alert } from "../../shared/components/alert";
import { failureText } from "../../shared/failure-text";
import type { Settings, SettingsIssue, UseSettings } from "../../shared/settings";
import { useAliveRef } from "../../shared/use-alive-ref";
import { ApiKeySection } from "../ai/ApiKeySection";
import { useKeySource } from "../ai/use-key-source";
import { useModelList } from "../ai/use-model-list";
import type { VersionState } from "../updates/use-app-version";
import { IssueList } from "./IssueList";
import { RepairButton } from "./RepairButton";
import { SettingsForm, type SaveOutcome } from "./SettingsForm";
import type { SettingsTab } from "./tabs";

export interface SettingsBodyProps {
  api: UseSettings;
  version: VersionState;
  onCheckForUpdates: () => void;
  onDirtyChange: (dirty: boolean) => void;
  tab: SettingsTab;
  onTabChange: (tab: SettingsTab) => void;
}

export function SettingsBody({ api, version, onCheckForUpdates, onDirtyChange, tab, onTabChange }: SettingsBodyProps) {
  const keyStatus = useKeySource();
  const models = useModelList();
  // A save replaces the form while it runs (the saved settings change), so its running flag and
  // its answer live here, where the form that follows finds them.
  const [saving, setSaving] = useState(false);
  const [lastSave, setLastSave] = useState<SaveOutcome | null>(null);
  const saves = useRef(0);
  const alive = useAliveRef();

  const apiSave = api.save;
  const save = useCallback(
    async (settings: Settings): Promise<SettingsIssue[]> => {
      const id = ++saves.current;
      setSaving(true);
      let issues: SettingsIssue[];
      try {
        issues = await apiSave(settings);
      } catch (failure) {
        issues = [{ path: "", message: `Speichern fehlgeschlagen: ${failureText(failure)}` }];
      }
      if (alive.current) {
        if (id === saves.current) setSaving(false);
        setLastSave({ id, issues });
      }
      return issues;
    },
    [apiSave],
  );

  const state = api.state;
  switch (state.status) {
    case "loading":
      return <p className="text-sm text-muted-foreground">Lädt …</p>;
    case "unreadable":
      return (
        <div className="flex flex-col gap-4">
          <ApiKeySection keyStatus={keyStatus} />
          <Alert text={`Einstellungen nicht lesbar: ${state.message}`} />
        </div>
      );
    case "newer":
      return (
        <div className="flex flex-col gap-4">
          <ApiKeySection keyStatus={keyStatus} />
          <IssueList issues={state.issues} />
        </div>
      );
    case "invalid":
      return (
        <div className="flex flex-col gap-4">
          <ApiKeySection keyStatus={keyStatus} />
          <IssueList issues={state.issues} />
          <RepairButton repair={api.repair} />
        </div>
      );
    case "ready":
      return (
        <SettingsForm
          key={JSON.stringify(state.settings)}
          saved={state.settings}
          save={save}
          saving={saving}
          lastSave={lastSave}
          keyStatus={keyStatus}
          models={models}
          version={version}
          onCheckForUpdates={onCheckForUpdates}
          onDirtyChange={onDirtyChange}
          tab={tab}
          onTabChange={onTabChange}
        />
      );
  }
}
