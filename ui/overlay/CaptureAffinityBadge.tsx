import { ShieldAlertIcon, ShieldCheckIcon } from "lucide-react";
import { joinClassNames } from "../shared/keys";
import type { AffinityBadge } from "./affinity";

/** Whether the overlay is left out of screen recordings; never claims so without a positive check. */
export function CaptureAffinityBadge({ status }: { status: AffinityBadge | null }) {
  if (status === null) {
    return (
      <span aria-live="polite" className="text-hud-muted shrink-0 text-[11px]">
        Schutz wird geprüft …
      </span>
    );
  }
  const Icon = status.excluded ? ShieldCheckIcon : ShieldAlertIcon;
  return (
    <span
      role="img"
      aria-label={`Aufnahmeschutz: ${status.label}`}
      title={status.reason}
      data-excluded={status.excluded}
      className={joinClassNames(
        "inline-flex h-6 shrink-0 items-center gap-1 rounded-full border px-2 text-[11px] font-medium",
        status.excluded
          ? "border-success/25 bg-tint-success text-success"
          : "border-destructive/30 bg-tint-destructive text-destructive",
      )}
    >
      <Icon aria-hidden="true" className="size-3.5" />
      {status.label}
    </span>
  );
}
