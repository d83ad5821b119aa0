import type { SettingsIssue } from "../../shared/settings";

/** The group label in front of a settings problem, by the first part of its path. */
export const issueLabels: Readonly<Record<string, string>> = Object.freeze({
  ai: "Modell",
  templates: "Vorlagen",
  activeTemplateId: "Aktive Vorlage",
  shortcuts: "Kürzel",
  overlay: "Deckkraft",
  version: "Version",
});

export function issueLabel(path: string): string {
  const first = path.split(".")[0] ?? "";
  return Object.hasOwn(issueLabels, first) ? issueLabels[first] : "Einstellungen";
}

export function issueLine(issue: SettingsIssue): string {
  return `${issueLabel(issue.path)}: ${issue.message}`;
}
