// The open settings dialog and the question before unsaved changes are dropped. Nothing of it
// is mounted before the dialog first opens.
import type { RefObject } from "react";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../../shared/components/dialog";
import type { UseSettings } from "../../shared/settings";
import { ConfirmDialog } from "./ConfirmDialog";
import { SettingsBody, type SettingsBodyProps } from "./SettingsBody";

export interface SettingsModalProps extends Omit<SettingsBodyProps, "api"> {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  confirming: boolean;
  onDiscard: () => void;
  onKeepEditing: () => void;
  /** Gets the focus back when the dialog closes. */
  trigger: RefObject<HTMLButtonElement | null>;
  settings: UseSettings;
}

export function SettingsModal({
  open,
  onOpenChange,
  confirming,
  onDiscard,
  onKeepEditing,
  trigger,
  settings,
  ...body
}: SettingsModalProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        className="flex max-h-[calc(100vh-2rem)] min-h-[min(32rem,calc(100vh-2rem))] flex-col overflow-y-auto sm:max-w-lg"
        onCloseAutoFocus={(event) => {
          event.preventDefault();
          trigger.current?.focus();
        }}
      >
        <DialogHeader>
          <DialogTitle>Einstellungen</DialogTitle>
          <DialogDescription className="sr-only">API-Schlüssel, Modell, Vorlagen, Kürzel, Deckkraft und Version</DialogDescription>
        </DialogHeader>
        {open && <SettingsBody api={settings} {...body} />}
      </DialogContent>
      <ConfirmDialog
        open={confirming}
        title="Ungespeicherte Änderungen"
        description="Die Änderungen an den Einstellungen gehen verloren."
        confirmLabel="Verwerfen"
        cancelLabel="Weiter bearbeiten"
        onConfirm={onDiscard}
        onCancel={onKeepEditing}
      />
    </Dialog>
  );
}
