import { useState } from "react";
import { Button } from "../../shared/components/button";
import { failureText } from "../../shared/failure-text";
import type { SettingsIssue } from "../../shared/settings";
import { useAliveRef } from "../../shared/use-alive-ref";
import { ConfirmDialog } from "./ConfirmDialog";
import { IssueList } from "./IssueList";

/** Resets the invalid members of the stored settings to their defaults, after asking. */
export function RepairButton({ repair }: { repair: () => Promise<SettingsIssue[]> }) {
  const [asking, setAsking] = useState(false);
  const [running, setRunning] = useState(false);
  const [issues, setIssues] = useState<SettingsIssue[]>([]);
  const alive = useAliveRef();

  const confirm = async () => {
    setAsking(false);
    setRunning(true);
    setIssues([]);
    let result: SettingsIssue[];
    try {
      result = await repair();
    } catch (failure) {
      result = [{ path: "", message: `Zurücksetzen fehlgeschlagen: ${failureText(failure)}` }];
    }
    if (!alive.current) return;
    setRunning(false);
    setIssues(result);
  };

  return (
    <div className="flex flex-col gap-3">
      <Button type="button" variant="destructive" className="self-start" disabled={running} onClick={() => setAsking(true)}>
        Ungültige Felder zurücksetzen
      </Button>
      <IssueList issues={issues} />
      <ConfirmDialog
        open={asking}
        title="Ungültige Felder zurücksetzen"
        description="Die oben genannten Felder bekommen ihre Standardwerte; alles andere bleibt."
        confirmLabel="Zurücksetzen"
        cancelLabel="Abbrechen"
        onConfirm={() => void confirm()}
        onCancel={() => setAsking(false)}
      />
    </div>
  );
}
