import type { SettingsIssue } from "../../shared/settings";
import { issueLine } from "./issue-labels";

/** The problems of a settings document, one line each under its group label. */
export function IssueList({ issues }: { issues: readonly SettingsIssue[] }) {
  if (issues.length === 0) return null;
  return (
    <ul role="alert" className="flex flex-col gap-1 rounded-md bg-tint-destructive px-3 py-2 text-[13px] break-words text-destructive">
      {issues.map((issue, index) => (
        <li key={`${index}:${issue.path}`}>{issueLine(issue)}</li>
      ))}
    </ul>
  );
}
