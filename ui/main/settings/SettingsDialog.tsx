// The settings dialog: its trigger, the confirmation before unsaved changes are dropped, and
// the active tab, which outlives the dialog's body.
import { useRef, useState } from "react";
import { SlidersHorizontalIcon } from "lucide-react";
import { Button } from "../../shared/components/button";
import type { UseSettings } from "../../shared/settings";
import type { VersionState } from "../updates/use-app-version";
import { SettingsModal } from "./SettingsModal";
import type { SettingsTab } from "./tabs";

export interface SettingsDialogProps {
  settings: UseSettings;
  version: VersionState;
  onCheckForUpdates: () => void;
}

export function SettingsDialog({ settings, version, onCheckForUpdates }: SettingsDialogProps) {
  const [open, setOpen] = useState(false);
  const [everOpened, setEverOpened] = useState(false);
  const [dirty, setDirty] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [tab, setTab] = useState<SettingsTab>("ai");
  const trigger = useRef<HTMLButtonElement>(null);

  const close = () => {
    setConfirming(false);
    setDirty(false);
    setOpen(false);
  };

  const onOpenChange = (next: boolean) => {
    if (next) {
      setOpen(true);
      setEverOpened(true);
    } else if (dirty) setConfirming(true);
    else close();
  };

  return (
    <>
      <Button
        ref={trigger}
        type="button"
        variant="secondary"
        size="sm"
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => onOpenChange(true)}
      >
        <SlidersHorizontalIcon aria-hidden="true" />
        Einstellungen
      </Button>
      {/* Mounted from the first opening on, so that closing can play out. */}
      {everOpened && (
        <SettingsModal
          open={open}
          onOpenChange={onOpenChange}
          confirming={confirming}
          onDiscard={close}
          onKeepEditing={() => setConfirming(false)}
          trigger={trigger}
          settings={settings}
          version={version}
          onCheckForUpdates={onCheckForUpdates}
          onDirtyChange={setDirty}
          tab={tab}
          onTabChange={setTab}
        />
      )}
    </>
  );
}
