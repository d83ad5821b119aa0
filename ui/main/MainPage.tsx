// The main page: header with name and version, notices, the shortcuts in effect, update row.
import { useState } from "react";
import { PowerIcon, SparklesIcon } from "lucide-react";
import { Alert } from "../shared/components/alert";
import { Button } from "../shared/components/button";
import { failureText } from "../shared/failure-text";
import { displayName } from "../shared/product-name";
import { useSettings } from "../shared/settings";
import { useLegacyInstallNotice } from "./notices/use-legacy-install-notice";
import { useScreenCaptureNotice } from "./notices/use-screen-capture-notice";
import { quitProgram } from "./quit";
import { SettingsDialog } from "./settings/SettingsDialog";
import { ShortcutList } from "./shortcuts/ShortcutList";
import { useShortcutFailures } from "./shortcuts/failures";
import { UpdaterStatusRow } from "./updates/UpdaterStatusRow";
import { useAppVersion } from "./updates/use-app-version";
import { useUpdater } from "./updates/use-updater";
import { useLayoutHold } from "./use-layout-hold";
import { VersionBadge } from "./VersionBadge";

export function MainPage() {
  // The hooks' first requests go out in this order when the page starts.
  const version = useAppVersion();
  const shortcutFailures = useShortcutFailures();
  const screenCaptureNotice = useScreenCaptureNotice();
  const settings = useSettings();
  const updater = useUpdater();
  const legacyInstallNotice = useLegacyInstallNotice();
  const [quitError, setQuitError] = useState<string | null>(null);

  const quit = () => {
    quitProgram().catch((failure: unknown) => setQuitError(`Beenden fehlgeschlagen: ${failureText(failure)}`));
  };

  const state = settings.state;
  // Out of layout until the shortcut list (or what stands in its place) can paint: the engine
  // lays the page out once, with the list in it, and the window shows with the page's first
  // text in view.
  const held = useLayoutHold(state.status === "loading");
  const alerts = [
    quitError,
    legacyInstallNotice,
    state.status === "unreadable" ? `Einstellungen nicht lesbar: ${state.message}` : null,
    settings.migration?.error ?? null,
    screenCaptureNotice,
  ].filter((text): text is string => text !== null);

  return (
    <div hidden={held} className="flex h-screen flex-col">
      <header className="flex h-[56px] shrink-0 items-center gap-3 border-b border-border px-4">
        <div aria-hidden="true" className="keycap-surface flex size-[28px] items-center justify-center rounded-md">
          <SparklesIcon className="size-4 text-info" />
        </div>
        <h1 className="text-[15px] font-medium">{displayName}</h1>
        <VersionBadge version={version} />
        <div className="ml-auto flex items-center gap-2">
          <SettingsDialog settings={settings} version={version} onCheckForUpdates={updater.checkNow} />
          <Button type="button" variant="ghost" size="sm" onClick={quit}>
            <PowerIcon aria-hidden="true" />
            Beenden
          </Button>
        </div>
      </header>
      <main className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto p-4">
        {alerts.map((text, index) => (
          <Alert key={`notice-${index}`} text={text} />
        ))}
        {shortcutFailures.map((text, index) => (
          <Alert key={`shortcut-${index}`} text={text} />
        ))}
        <p className="text-sm text-muted-foreground">
          {`Schließen versteckt nur das Fenster, Kürzel und Overlay laufen weiter. Wieder öffnen durch erneutes Starten („${displayName}“), ganz beenden mit „Beenden“.`}
        </p>
        {state.status === "ready" && <ShortcutList shortcuts={state.settings.shortcuts} />}
      </main>
      <footer className="shrink-0 border-t border-border px-4 py-2">
        <UpdaterStatusRow updater={updater} />
      </footer>
    </div>
  );
}
