// The Allgemein tab: the overlay's two opacities, the capture-protection statement and the version.
import { Button } from "../../shared/components/button";
import { Slider } from "../../shared/components/slider";
import { opacityRange, type OverlaySettings } from "../../shared/settings";
import type { VersionState } from "../updates/use-app-version";

export interface OpacitySliderProps {
  label: string;
  value: number;
  onChange: (percent: number) => void;
}

/**
 * Rounds a moved value to the nearest step counted from the minimum and keeps it within the
 * bounds, so a stored 67 moves to 70 or 65.
 */
export function snapOpacity(value: number): number {
  const { min, max, step } = opacityRange;
  const snapped = min + Math.round((value - min) / step) * step;
  return Math.min(max, Math.max(min, snapped));
}

export function OpacitySlider({ label, value, onChange }: OpacitySliderProps) {
  const valueText = `${value} %`;
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center justify-between text-sm">
        <span>{label}</span>
        <span className="text-muted-foreground tabular-nums">{valueText}</span>
      </div>
      <Slider
        min={opacityRange.min}
        max={opacityRange.max}
        step={opacityRange.step}
        value={[value]}
        aria-label={label}
        aria-valuetext={valueText}
        onValueChange={([next]) => {
          if (next === undefined) return;
          const percent = snapOpacity(next);
          if (percent !== value) onChange(percent);
        }}
      />
    </div>
  );
}

export interface GeneralTabProps {
  version: VersionState;
  onCheckForUpdates: () => void;
  overlay: OverlaySettings;
  onOverlayChange: (overlay: OverlaySettings) => void;
}

function versionText(version: VersionState): string {
  if (version.state === "ready") return version.version;
  if (version.state === "error") return `unbekannt (${version.message})`;
  return "…";
}

export function GeneralTab({ version, onCheckForUpdates, overlay, onOverlayChange }: GeneralTabProps) {
  return (
    <section aria-label="Allgemein" className="flex flex-col gap-5">
      <OpacitySlider
        label="Deckkraft im Lesemodus"
        value={overlay.readOpacity}
        onChange={(readOpacity) => onOverlayChange({ ...overlay, readOpacity })}
      />
      <OpacitySlider
        label="Deckkraft im Schreibmodus"
        value={overlay.writeOpacity}
        onChange={(writeOpacity) => onOverlayChange({ ...overlay, writeOpacity })}
      />
      <div className="flex flex-col gap-1">
        <p className="text-sm">Aufnahmeschutz: auf dieser Plattform nicht verfügbar</p>
        <p className="text-xs text-muted-foreground">
          Unter X11 lassen sich Overlay, Bereichsauswahl und dieses Fenster nicht von Bildschirmaufnahmen und
          -übertragungen ausnehmen; andere Programme können sie mit aufnehmen. Das Overlay weist darauf hin.
        </p>
      </div>
      <div className="flex items-center justify-between gap-4 text-sm">
        <span>Version {versionText(version)}</span>
        <Button type="button" variant="outline" size="sm" onClick={onCheckForUpdates}>
          Nach Updates suchen
        </Button>
      </div>
    </section>
  );
}
