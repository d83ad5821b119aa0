// Constant tables of the settings document that every page shares.
import webSearchRule from "../../../config/web-search.json";

/** The reasoning efforts, in the order of the effort choice. */
export const reasoningEfforts = ["minimal", "low", "medium", "high"] as const;
export type ReasoningEffort = (typeof reasoningEfforts)[number];

/** The eight shortcut keys; this order is the order of every shortcut list and check. */
export const shortcutKeys = [
  "fullscreen",
  "region",
  "toggleOverlay",
  "interact",
  "cornerTopLeft",
  "cornerTopRight",
  "cornerBottomLeft",
  "cornerBottomRight",
] as const;
export type ShortcutKey = (typeof shortcutKeys)[number];

export const shortcutLabels: Readonly<Record<ShortcutKey, string>> = Object.freeze({
  fullscreen: "Vollbild",
  region: "Bereich",
  toggleOverlay: "Overlay ein/aus",
  interact: "Schreibmodus ein/aus",
  cornerTopLeft: "Ecke oben links",
  cornerTopRight: "Ecke oben rechts",
  cornerBottomLeft: "Ecke unten links",
  cornerBottomRight: "Ecke unten rechts",
});

/** Bounds of both overlay opacities in per cent; `step` is only the slider's step. */
export const opacityRange = Object.freeze({ min: 65, max: 100, step: 5 });

/** Efforts that the AI service refuses to combine with web search (the same file the native side reads). */
export const unsupportedEfforts: readonly string[] = Object.freeze([...webSearchRule.unsupportedEfforts]);

export function effortAllowsWebSearch(effort: string): boolean {
  return !unsupportedEfforts.includes(effort);
}

/** True for an object that is neither null nor a list. */
export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
