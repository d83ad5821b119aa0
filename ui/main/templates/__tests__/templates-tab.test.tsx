import "../../../shared/test-support/slow-machine";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, test } from "vitest";
import { defaultSettings, type Settings } from "../../../shared/settings";
import { TemplatesTab } from "../TemplatesTab";
import { newTemplateId } from "../template-id";

const uuidTemplateId = /^t-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function withTemplates(templates: Array<[string, string]>, active: string): Settings {
  const settings = structuredClone(defaultSettings) as Settings;
  settings.templates = templates.map(([id, name]) => ({ id, name, instruction: `Tu ${name}` }));
  settings.activeTemplateId = active;
  return settings;
}

/** The tab over a draft that merges what it hands back, as the settings form does. */
function renderTab(initial: Settings) {
  let current = initial;
  function Holder() {
    const [draft, setDraft] = useState(initial);
    current = draft;
    return <TemplatesTab draft={draft} onChange={(change) => setDraft((d) => ({ ...d, ...change }))} />;
  }
  render(<Holder />);
  return { user: userEvent.setup(), draft: () => current };
}

const cards = () => within(screen.getByRole("group", { name: "Aktive Vorlage" })).getAllByRole("radio");

describe("TemplatesTab", () => {
  test("adds „Neue Vorlage“ at the end with an empty instruction showing the placeholder; the active one stays", async () => {
    const { user, draft } = renderTab(withTemplates([["default", "Erklären"]], "default"));
    await user.click(screen.getByRole("button", { name: "Vorlage" }));
    await user.click(screen.getByRole("button", { name: "Vorlage" }));
    const [, first, second] = draft().templates;
    expect(first).toMatchObject({ name: "Neue Vorlage", instruction: "" });
    expect(first.id).toMatch(uuidTemplateId);
    expect(second.id).toMatch(uuidTemplateId);
    expect(first.id).not.toBe(second.id);
    expect(draft().activeTemplateId).toBe("default");
    const instruction = document.getElementById("template-instruction-1") as HTMLTextAreaElement;
    expect(instruction).toHaveValue("");
    expect(instruction).toHaveAttribute("placeholder", "Instruktion an die KI");
    expect(document.getElementById("template-name-2")).toHaveValue("Neue Vorlage");
  });

  test.each<[string, string, string, string[]]>([
    ["the active template: the first remaining one becomes active", "b", "a", ["a", "c"]],
    ["another template: the active one stays", "c", "b", ["a", "b"]],
  ])("deleting %s", async (_, removed, active, left) => {
    const { user, draft } = renderTab(withTemplates([["a", "Eins"], ["b", "Zwei"], ["c", "Drei"]], "b"));
    const name = { a: "Eins", b: "Zwei", c: "Drei" }[removed];
    await user.click(screen.getByRole("button", { name: `„${name}" löschen` }));
    expect(draft().templates.map((t) => t.id)).toEqual(left);
    expect(draft().activeTemplateId).toBe(active);
    expect(cards().find((radio) => (radio as HTMLInputElement).checked)).toHaveAccessibleName(
      `„${{ a: "Eins", b: "Zwei", c: "Drei" }[active]}" aktiv`,
    );
  });

  test("a single template cannot be deleted", () => {
    renderTab(withTemplates([["default", "Erklären"]], "default"));
    expect(screen.getByRole("button", { name: '„Erklären" löschen' })).toBeDisabled();
  });

  test("renaming changes the radio's and the delete button's names at once; text stays as typed", async () => {
    const { user, draft } = renderTab(withTemplates([["a", "Eins"], ["b", "Zwei"]], "a"));
    const nameField = document.getElementById("template-name-1") as HTMLInputElement;
    await user.clear(nameField);
    await user.type(nameField, " Übersetzen ");
    expect(screen.getByRole("radio", { name: '„ Übersetzen " aktiv' })).not.toBeChecked();
    expect(screen.getByRole("button", { name: '„ Übersetzen " löschen' })).toBeEnabled();
    await user.click(screen.getByRole("radio", { name: '„ Übersetzen " aktiv' }));
    expect(draft().activeTemplateId).toBe("b");
    expect(draft().templates[1]).toEqual({ id: "b", name: " Übersetzen ", instruction: "Tu Zwei" });
    await user.type(document.getElementById("template-instruction-0")!, "{Enter}mehr");
    expect(draft().templates[0].instruction).toBe("Tu Eins\nmehr");
  });

  test("deleting a template and adding one in its place leaves a different draft, since the ids differ", async () => {
    const initial = withTemplates([["a", "Eins"], ["b", "Neue Vorlage"]], "a");
    initial.templates[1].instruction = "";
    const { user, draft } = renderTab(initial);
    await user.click(screen.getByRole("button", { name: '„Neue Vorlage" löschen' }));
    await user.click(screen.getByRole("button", { name: "Vorlage" }));
    expect(draft().templates.map(({ name, instruction }) => ({ name, instruction }))).toEqual(
      initial.templates.map(({ name, instruction }) => ({ name, instruction })),
    );
    expect(JSON.stringify(draft())).not.toBe(JSON.stringify(initial));
  });

  test("newTemplateId gives 38 characters", () => {
    expect(newTemplateId()).toHaveLength(38);
  });
});
