// The saved shortcuts on the main page, as key caps.
import { KbdCombo, acceleratorKeys } from "../../shared/keys";
import { shortcutKeys, shortcutLabels, type Shortcuts } from "../../shared/settings";

export function ShortcutList({ shortcuts }: { shortcuts: Shortcuts }) {
  const rows: Array<{ id: string; label: string; accelerator: string }> = [
    ...shortcutKeys.map((action) => ({ id: action, label: shortcutLabels[action], accelerator: shortcuts[action] })),
    { id: "escape", label: "Auswahl abbrechen", accelerator: "Escape" },
  ];
  return (
    <section aria-labelledby="shortcuts-heading" className="flex flex-col gap-2">
      <h2 id="shortcuts-heading" className="text-xs font-medium text-muted-foreground">
        Kürzel
      </h2>
      <ul className="divide-y divide-border rounded-md border border-border">
        {rows.map((row) => (
          <li key={row.id} className="flex h-[40px] items-center justify-between gap-4 px-3 text-sm">
            <span>{row.label}</span>
            <KbdCombo keys={acceleratorKeys(row.accelerator)} />
          </li>
        ))}
      </ul>
    </section>
  );
}
