// The capture-exclusion badge made from the answer of `overlay_capture_affinity`.

export type CaptureAffinity =
  | { kind: "excluded" }
  | { kind: "notExcluded"; setting: string }
  | { kind: "error"; message: string }
  | { kind: "unverifiable" };

export interface AffinityBadge {
  label: string;
  excluded: boolean;
  reason: string;
}

const broadcast = "wird übertragen";
/** Where the platform cannot tell whether a window is left out of screen recordings. */
export const unverifiableReason = "Aufnahmeschutz ist auf dieser Plattform nicht prüfbar.";

/** Only an answer of kind `excluded` counts as excluded; everything else shows the warning. */
export function affinityBadge(affinity: CaptureAffinity): AffinityBadge {
  switch (affinity?.kind) {
    case "excluded":
      return { label: "privat", excluded: true, reason: "Von Bildschirmaufnahmen ausgeschlossen." };
    case "notExcluded":
      return { label: broadcast, excluded: false, reason: `Bildschirmaufnahmen zeigen das Overlay (${affinity.setting}).` };
    case "error":
      return { label: broadcast, excluded: false, reason: `Aufnahmeschutz nicht lesbar: ${affinity.message}` };
    case "unverifiable":
      return { label: broadcast, excluded: false, reason: unverifiableReason };
    default:
      return { label: broadcast, excluded: false, reason: `Aufnahmeschutz nicht lesbar: ${JSON.stringify(affinity)}` };
  }
}
