// The Kürzel tab: one text field per action, each with the verdict of its live check.
import { Input } from "../../shared/components/input";
import { Label } from "../../shared/components/label";
import { shortcutLabels, type ShortcutKey, type Shortcuts } from "../../shared/settings";
import type { ShortcutCheck, ShortcutChecks } from "./checks";

/** The four corner actions with the short labels of the corner group. */
export const cornerRows: ReadonlyArray<{ action: ShortcutKey; label: string }> = [
  { action: "cornerTopLeft", label: "Oben links" },
  { action: "cornerTopRight", label: "Oben rechts" },
  { action: "cornerBottomLeft", label: "Unten links" },
  { action: "cornerBottomRight", label: "Unten rechts" },
];

const mainRows: readonly ShortcutKey[] = ["fullscreen", "region", "toggleOverlay", "interact"];

export interface ShortcutRowProps {
  action: ShortcutKey;
  label: string;
  value: string;
  check: ShortcutCheck;
  onChange: (text: string) => void;
}

export function ShortcutRow({ action, label, value, check, onChange }: ShortcutRowProps) {
  const id = `shortcut-${action}`;
  const checkId = `${id}-check`;
  return (
    <div className="flex flex-col gap-1.5">
      <Label htmlFor={id}>{label}</Label>
      <Input
        id={id}
        value={value}
        spellCheck={false}
        autoComplete="off"
        aria-invalid={check.state === "conflict" ? true : undefined}
        aria-describedby={checkId}
        onChange={(event) => onChange(event.target.value)}
      />
      <p
        id={checkId}
        className={check.state === "conflict" ? "min-h-4 text-xs text-destructive" : "min-h-4 text-xs text-muted-foreground"}
      >
        {check.state === "checking" ? "Wird geprüft …" : check.state === "conflict" ? check.text : ""}
      </p>
    </div>
  );
}

export interface ShortcutsTabProps {
  draft: Shortcuts;
  checks: ShortcutChecks;
  onChange: (shortcuts: Shortcuts) => void;
}

export function ShortcutsTab({ draft, checks, onChange }: ShortcutsTabProps) {
  const row = (action: ShortcutKey, label: string) => (
    <ShortcutRow
      key={action}
      action={action}
      label={label}
      value={draft[action]}
      check={checks[action]}
      onChange={(text) => onChange({ ...draft, [action]: text })}
    />
  );
  return (
    <section aria-label="Kürzel" className="flex flex-col gap-4">
      <p role="note" className="text-sm text-muted-foreground">
        Geänderte Kürzel wirken sofort nach dem Speichern. Esc bricht eine Bereichsauswahl ab und ist nicht änderbar.
      </p>
      {mainRows.map((action) => row(action, shortcutLabels[action]))}
      <fieldset className="flex flex-col gap-3 rounded-md border border-border p-3">
        <legend className="px-1 text-sm font-medium">Overlay in die Ecke</legend>
        <div className="grid grid-cols-2 gap-3">{cornerRows.map(({ action, label }) => row(action, label))}</div>
      </fieldset>
    </section>
  );
}
