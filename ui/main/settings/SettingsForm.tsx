// The settings form: a draft of the whole document, edited on four tabs and saved at once.
import { useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { Button } from "../../shared/components/button";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "../../shared/components/tabs";
import { cloneJson, type Settings, type SettingsIssue } from "../../shared/settings";
import type { UseKeySource } from "../ai/use-key-source";
import type { UseModelList } from "../ai/use-model-list";
import { GeneralTab } from "../general/GeneralTab";
import { ShortcutsTab } from "../shortcuts/ShortcutsTab";
import { useShortcutChecks } from "../shortcuts/use-shortcut-checks";
import { TemplatesTab } from "../templates/TemplatesTab";
import type { VersionState } from "../updates/use-app-version";
import { AiTab } from "./AiTab";
import { IssueList } from "./IssueList";
import { isSettingsTab, settingsTabs, type SettingsTab } from "./tabs";

/** The answer of one save, numbered so that a form only takes answers that came after it started. */
export interface SaveOutcome {
  id: number;
  issues: SettingsIssue[];
}

export interface SettingsFormProps {
  saved: Settings;
  save: (settings: Settings) => Promise<SettingsIssue[]>;
  /** A save is running (it may have been started by the form this one replaced). */
  saving: boolean;
  /** The answer of the latest save; shown when it came after this form started. */
  lastSave: SaveOutcome | null;
  keyStatus: UseKeySource;
  models: UseModelList;
  version: VersionState;
  onCheckForUpdates: () => void;
  onDirtyChange: (dirty: boolean) => void;
  tab: SettingsTab;
  onTabChange: (tab: SettingsTab) => void;
}

export function SettingsForm(props: SettingsFormProps) {
  const { saved, save, saving, lastSave, keyStatus, models, version, onCheckForUpdates, tab, onTabChange } = props;
  const [draft, setDraft] = useState<Settings>(() => cloneJson(saved));
  const [issues, setIssues] = useState<SettingsIssue[]>([]);
  const [startedAfter] = useState(() => lastSave?.id ?? 0);
  const { checks, blocking } = useShortcutChecks(draft.shortcuts, saved.shortcuts);

  const savedJson = useMemo(() => JSON.stringify(saved), [saved]);
  const dirty = useMemo(() => JSON.stringify(draft) !== savedJson, [draft, savedJson]);
  const canSave = dirty && !saving && !blocking;

  const onDirtyChange = useRef(props.onDirtyChange);
  onDirtyChange.current = props.onDirtyChange;
  useEffect(() => onDirtyChange.current(dirty), [dirty]);
  // A form that goes (the settings became unreadable or invalid meanwhile) leaves no draft behind.
  useEffect(() => () => onDirtyChange.current(false), []);

  useEffect(() => {
    if (lastSave && lastSave.id > startedAfter) setIssues(lastSave.issues);
  }, [lastSave, startedAfter]);

  const edit = (change: Partial<Settings>) => {
    setDraft((current) => ({ ...current, ...change }));
    setIssues([]);
  };

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (!canSave) return;
    void save(draft);
  };

  return (
    <form noValidate onSubmit={submit} className="flex flex-1 flex-col">
      <Tabs value={tab} onValueChange={(next) => isSettingsTab(next) && onTabChange(next)} className="flex-1 gap-4">
        {/* A sticky box stops at the dialog's padding edge; the negative insets move it onto the border. */}
        <div className="sticky -top-6 z-10 -mx-6 -mt-2 flex flex-col gap-3 bg-background px-6 pt-2 pb-1">
          <TabsList className="w-full">
            {settingsTabs.map(({ value, label }) => (
              <TabsTrigger key={value} value={value} type="button">
                {label}
              </TabsTrigger>
            ))}
          </TabsList>
        </div>
        <IssueList issues={issues} />
        <TabsContent value="ai">
          <AiTab draft={draft} keyStatus={keyStatus} models={models} onAiChange={(ai) => edit({ ai })} />
        </TabsContent>
        <TabsContent value="templates">
          <TemplatesTab draft={draft} onChange={(change) => edit(change)} />
        </TabsContent>
        <TabsContent value="shortcuts">
          <ShortcutsTab draft={draft.shortcuts} checks={checks} onChange={(shortcuts) => edit({ shortcuts })} />
        </TabsContent>
        <TabsContent value="general">
          <GeneralTab
            version={version}
            onCheckForUpdates={onCheckForUpdates}
            overlay={draft.overlay}
            onOverlayChange={(overlay) => edit({ overlay })}
          />
        </TabsContent>
      </Tabs>
      <div className="sticky -bottom-6 z-10 -mx-6 -mb-6 mt-4 flex justify-end border-t border-border bg-background px-6 py-3">
        <Button type="submit" disabled={!canSave}>
          Speichern
        </Button>
      </div>
    </form>
  );
}
