// The settings dialog: its trigger, the confirmation before unsaved changes are dropped, and
// the active tab, which outlives the dialog's body.
import { lazy, Suspense, useEffect, useState } from "react";
import { SlidersHorizontalIcon } from "lucide-react";
import { Button } from "../../shared/components/button";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, DialogTrigger } from "../../shared/components/dialog";
import type { UseSettings } from "../../shared/settings";
import type { VersionState } from "../updates/use-app-version";
import { ConfirmDialog } from "./ConfirmDialog";
import type { SettingsTab } from "./tabs";

// The dialog's body (with the answer view of its connection test) is code the main page's
// first paint does not need: it loads apart, a while after the page started or when the
// dialog first opens, whichever comes first.
const loadBody = () => import("./SettingsBody");
const SettingsBody = lazy(() => loadBody().then((module) => ({ default: module.SettingsBody })));
const BODY_LOAD_DELAY_MS = 1500;

export interface SettingsDialogProps {
  settings: UseSettings;
  version: VersionState;
  onCheckForUpdates: () => void;
}

export function SettingsDialog({ settings, version, onCheckForUpdates }: SettingsDialogProps) {
  const [open, setOpen] = useState(false);
  const [dirty, setDirty] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [tab, setTab] = useState<SettingsTab>("ai");

  useEffect(() => {
    const timer = setTimeout(() => {
      loadBody().catch(() => undefined);  // opening the dialog asks again and shows a failure
    }, BODY_LOAD_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  const close = () => {
    setConfirming(false);
    setDirty(false);
    setOpen(false);
  };

  const onOpenChange = (next: boolean) => {
    if (next) setOpen(true);
    else if (dirty) setConfirming(true);
    else close();
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogTrigger asChild>
        <Button type="button" variant="secondary" size="sm">
          <SlidersHorizontalIcon aria-hidden="true" />
          Einstellungen
        </Button>
      </DialogTrigger>
      <DialogContent className="flex max-h-[calc(100vh-2rem)] min-h-[min(32rem,calc(100vh-2rem))] flex-col overflow-y-auto sm:max-w-lg">
        <DialogHeader>
          <DialogTitle>Einstellungen</DialogTitle>
          <DialogDescription className="sr-only">API-Schlüssel, Modell, Vorlagen, Kürzel, Deckkraft und Version</DialogDescription>
        </DialogHeader>
        {open && (
          <Suspense fallback={<p className="text-sm text-muted-foreground">Lädt …</p>}>
            <SettingsBody
              api={settings}
              version={version}
              onCheckForUpdates={onCheckForUpdates}
              onDirtyChange={setDirty}
              tab={tab}
              onTabChange={setTab}
            />
          </Suspense>
        )}
      </DialogContent>
      <ConfirmDialog
        open={confirming}
        title="Ungespeicherte Änderungen"
        description="Die Änderungen an den Einstellungen gehen verloren."
        confirmLabel="Verwerfen"
        cancelLabel="Weiter bearbeiten"
        onConfirm={close}
        onCancel={() => setConfirming(false)}
      />
    </Dialog>
  );
}
