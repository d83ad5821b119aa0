// The API key: stored in or removed from the desktop's keyring at once, never part of the
// settings document. The typed key is never logged or shown.
import { useState, type KeyboardEvent } from "react";
import { deleteAiKey, normalizeAiError, setAiKey } from "../../shared/ai";
import { Alert } from "../../shared/components/alert";
import { Button } from "../../shared/components/button";
import { Input } from "../../shared/components/input";
import { Label } from "../../shared/components/label";
import { ConfirmDialog } from "../settings/ConfirmDialog";
import { KeySourceBadge } from "./KeySourceBadge";
import type { UseKeySource } from "./use-key-source";

type ResultLine = { kind: "ok" | "error"; text: string } | null;

export function ApiKeySection({ keyStatus }: { keyStatus: UseKeySource }) {
  const { status, refresh } = keyStatus;
  const [secret, setSecret] = useState("");
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<ResultLine>(null);
  const [confirmOpen, setConfirmOpen] = useState(false);

  const canSave = secret.trim() !== "";

  async function run(action: () => Promise<unknown>, okText: string, onSuccess: () => void) {
    setBusy(true);
    setResult(null);
    try {
      await action();
      onSuccess();
      setResult({ kind: "ok", text: okText });
    } catch (failure) {
      setResult({ kind: "error", text: normalizeAiError(failure).message });
    }
    setBusy(false);
    refresh();
  }

  // The native side trims and checks the text; it gets it as typed.
  const save = () => run(() => setAiKey(secret), "Im Schlüsselbund gespeichert.", () => setSecret(""));
  const remove = () => run(deleteAiKey, "Aus dem Schlüsselbund entfernt.", () => undefined);

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key !== "Enter") return;
    // The field sits inside the settings form: Enter here never submits it.
    event.preventDefault();
    event.stopPropagation();
    if (canSave) void save();
  }

  return (
    <section aria-label="API-Schlüssel" className="flex flex-col gap-2">
      <div className="flex items-center justify-between gap-2">
        <Label htmlFor="api-key">OpenAI-API-Schlüssel</Label>
        <KeySourceBadge status={status} />
      </div>
      {status.state === "ready" && status.source === "environment" && (
        <p className="text-xs text-muted-foreground">OPENAI_API_KEY ist gesetzt und hat Vorrang vor dem Schlüsselbund.</p>
      )}
      {status.state === "error" && <Alert text={status.error.message} />}
      <div className="flex items-center gap-2">
        <Input
          id="api-key"
          type="password"
          autoComplete="off"
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          placeholder="sk-…"
          value={secret}
          onChange={(event) => setSecret(event.target.value)}
          onKeyDown={onKeyDown}
          className="min-w-0 flex-1"
        />
        <Button type="button" onClick={() => void save()} disabled={busy || !canSave}>
          Schlüssel speichern
        </Button>
        <Button type="button" variant="outline" onClick={() => setConfirmOpen(true)} disabled={busy}>
          Entfernen
        </Button>
      </div>
      {result?.kind === "error" && (
        <p role="alert" className="text-xs break-words text-destructive">
          {result.text}
        </p>
      )}
      {result?.kind === "ok" && (
        <p role="status" className="text-xs text-foreground">
          {result.text}
        </p>
      )}
      <ConfirmDialog
        open={confirmOpen}
        title="Schlüssel entfernen"
        description="Der API-Schlüssel wird aus dem Schlüsselbund gelöscht und muss danach neu eingegeben werden."
        confirmLabel="Entfernen"
        cancelLabel="Abbrechen"
        onConfirm={() => {
          setConfirmOpen(false);
          void remove();
        }}
        onCancel={() => setConfirmOpen(false)}
      />
    </section>
  );
}
