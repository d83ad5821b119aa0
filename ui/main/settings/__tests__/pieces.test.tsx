import { render, screen } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import { defaultSettings, type Settings } from "../../../shared/settings";
import { VersionBadge } from "../../VersionBadge";
import type { VersionState } from "../../updates/use-app-version";
import { connectionTestRequest } from "../AiTab";
import { IssueList } from "../IssueList";
import { issueLabel } from "../issue-labels";

describe("issue labels", () => {
  test.each([
    ["ai.model", "Modell"],
    ["templates.1.id", "Vorlagen"],
    ["activeTemplateId", "Aktive Vorlage"],
    ["shortcuts.region", "Kürzel"],
    ["overlay.readOpacity", "Deckkraft"],
    ["version", "Version"],
    ["", "Einstellungen"],
    ["toString", "Einstellungen"],
    ["aiModel", "Einstellungen"],
  ])("%j is shown under „%s“", (path, label) => {
    expect(issueLabel(path)).toBe(label);
  });

  test("the list is one alert with a line per issue, and nothing when empty", () => {
    const { container, rerender } = render(<IssueList issues={[]} />);
    expect(container).toBeEmptyDOMElement();
    rerender(
      <IssueList
        issues={[
          { path: "ai.webSearch", message: "Websuche geht nicht mit Denkaufwand „minimal“." },
          { path: "", message: "Speichern fehlgeschlagen: Datei gesperrt" },
        ]}
      />,
    );
    expect(screen.getByRole("alert").textContent).toBe(
      "Modell: Websuche geht nicht mit Denkaufwand „minimal“.Einstellungen: Speichern fehlgeschlagen: Datei gesperrt",
    );
    expect(screen.getAllByRole("listitem")).toHaveLength(2);
  });
});

test("the connection test gets the draft's values, the model trimmed and the active template's instruction", () => {
  const draft = structuredClone(defaultSettings) as Settings;
  draft.ai = { model: "  gpt-6.1-sol ", reasoningEffort: "high", webSearch: false };
  draft.templates.push({ id: "b", name: "Zwei", instruction: "Übersetze." });
  draft.activeTemplateId = "b";
  expect(connectionTestRequest(draft)).toEqual({
    model: "gpt-6.1-sol",
    reasoningEffort: "high",
    instructions: "Übersetze.",
    webSearch: false,
  });
});

describe("VersionBadge", () => {
  test.each<[VersionState, string, string, string | null]>([
    [{ state: "loading" }, "…", "outline", null],
    [{ state: "ready", version: "0.2.3" }, "v0.2.3", "secondary", null],
    [{ state: "error", message: "Befehl nicht erlaubt" }, "Version unbekannt", "destructive", "Befehl nicht erlaubt"],
  ])("%j", (version, text, variant, tooltip) => {
    render(<VersionBadge version={version} />);
    const badge = screen.getByText(text);
    expect(badge).toHaveAttribute("data-variant", variant);
    expect(badge.getAttribute("title")).toBe(tooltip);
  });
});
