import "../../../shared/test-support/slow-machine";
import "../../../shared/components/__tests__/jsdom-gaps";
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, test } from "vitest";
import { defaultSettings } from "../../../shared/settings";
import { MainPage } from "../../MainPage";
import { MainNative, settingsWith } from "../../test-support/main-native";

let native: MainNative;
type User = ReturnType<typeof userEvent.setup>;

afterEach(() => {
  cleanup();
  native?.dispose();
});

async function startPage(stored: unknown = structuredClone(defaultSettings)) {
  native = new MainNative(stored);
  render(<MainPage />);
  await waitFor(() => expect(native.listeners.some((l) => l.event === "store://change")).toBe(true));
  return userEvent.setup();
}

async function openDialog(user: User) {
  await user.click(screen.getByRole("button", { name: "Einstellungen" }));
  return screen.findByRole("dialog", { name: "Einstellungen" });
}

const saveButton = () => screen.getByRole("button", { name: "Speichern" });
const activeTab = () => screen.getAllByRole("tab").find((tab) => tab.getAttribute("aria-selected") === "true")?.textContent;
const firstName = () => screen.getByRole("textbox", { name: "Name" }) as HTMLInputElement;

async function editFirstTemplateName(user: User, text: string) {
  await user.click(screen.getByRole("tab", { name: "Vorlagen" }));
  await user.type(firstName(), text);
}

describe("opening and closing", () => {
  test("the first opening shows KI, with the four tabs in order; reopening shows the tab last used", async () => {
    const user = await startPage();
    const dialog = await openDialog(user);
    expect(dialog).toHaveAccessibleDescription("API-Schlüssel, Modell, Vorlagen, Kürzel, Deckkraft und Version");
    expect(screen.getAllByRole("tab").map((tab) => tab.textContent)).toEqual(["KI", "Vorlagen", "Kürzel", "Allgemein"]);
    expect(activeTab()).toBe("KI");
    expect(screen.getByLabelText("Denkaufwand")).toBeInTheDocument();
    await user.click(screen.getByRole("tab", { name: "Allgemein" }));
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    // The focus goes back to the button that opened it.
    const trigger = screen.getByRole("button", { name: "Einstellungen" });
    expect(trigger).toHaveFocus();
    expect(trigger).toHaveAttribute("aria-expanded", "false");
    await openDialog(user);
    expect(activeTab()).toBe("Allgemein");
  });

  test.each<[string, (user: User) => Promise<void>]>([
    ["Esc", (user) => user.keyboard("{Escape}")],
    ["the close button", (user) => user.click(screen.getByRole("button", { name: "Schließen" }))],
  ])("%s without changes closes at once; with changes it asks first", async (_, requestClose) => {
    const user = await startPage();
    await openDialog(user);
    await requestClose(user);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

    await openDialog(user);
    await editFirstTemplateName(user, " neu");
    await requestClose(user);
    const confirm = await screen.findByRole("dialog", { name: "Ungespeicherte Änderungen" });
    expect(confirm).toHaveAccessibleDescription("Die Änderungen an den Einstellungen gehen verloren.");
    await user.click(within(confirm).getByRole("button", { name: "Weiter bearbeiten" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Ungespeicherte Änderungen" })).toBeNull());
    expect(firstName().value).toBe("Bildschirm erklären neu");

    // Esc on the question closes only the question.
    await requestClose(user);
    await screen.findByRole("dialog", { name: "Ungespeicherte Änderungen" });
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Ungespeicherte Änderungen" })).toBeNull());
    expect(screen.getByRole("dialog", { name: "Einstellungen" })).toBeInTheDocument();
    expect(firstName().value).toBe("Bildschirm erklären neu");

    await requestClose(user);
    await user.click(await screen.findByRole("button", { name: "Verwerfen" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await openDialog(user);
    expect(firstName().value).toBe("Bildschirm erklären");
  });

  test("a change undone by hand closes without a question and leaves Speichern disabled", async () => {
    const user = await startPage();
    await openDialog(user);
    expect(saveButton()).toBeDisabled();
    await editFirstTemplateName(user, "x");
    expect(saveButton()).toBeEnabled();
    await user.type(firstName(), "{Backspace}");
    expect(saveButton()).toBeDisabled();
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  test("a slider moved and moved back leaves no unsaved changes", async () => {
    const user = await startPage();
    await openDialog(user);
    await user.click(screen.getByRole("tab", { name: "Allgemein" }));
    await act(async () => screen.getByRole("slider", { name: "Deckkraft im Schreibmodus" }).focus());
    await user.keyboard("{ArrowRight}");
    expect(saveButton()).toBeEnabled();
    await user.keyboard("{ArrowLeft}");
    expect(saveButton()).toBeDisabled();
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  test("when the stored settings turn invalid under an edited draft, the draft is gone and closing asks nothing", async () => {
    const user = await startPage();
    await openDialog(user);
    await editFirstTemplateName(user, " neu");
    await act(async () =>
      native.emit("store://change", {
        path: "settings.json",
        resourceId: 1,
        key: "settings",
        value: settingsWith((s) => (s.overlay.writeOpacity = 120)),
        exists: true,
      }),
    );
    await screen.findByRole("button", { name: "Ungültige Felder zurücksetzen" });
    expect(screen.queryByRole("tab")).toBeNull();
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  test("a saved change while the dialog is closed is what the next opening shows", async () => {
    const user = await startPage();
    await act(async () =>
      native.emit("store://change", {
        path: "settings.json",
        resourceId: 1,
        key: "settings",
        value: settingsWith((s) => (s.templates[0].name = "Von außen")),
        exists: true,
      }),
    );
    await openDialog(user);
    await user.click(screen.getByRole("tab", { name: "Vorlagen" }));
    expect(firstName().value).toBe("Von außen");
  });
});

describe("KI tab", () => {
  test("with web search on, minimal reads „(ohne Websuche)“ and cannot be chosen", async () => {
    const user = await startPage();
    await openDialog(user);
    const effort = screen.getByRole("combobox", { name: "Denkaufwand" });
    expect(effort).toHaveTextContent("medium");
    expect(effort).toHaveAttribute("type", "button");
    await act(async () => effort.focus());
    await user.keyboard("{Enter}");
    const options = await screen.findAllByRole("option");
    expect(options.map((option) => option.textContent)).toEqual(["minimal (ohne Websuche)", "low", "medium", "high"]);
    expect(options[0]).toHaveAttribute("data-disabled");
    await user.click(options[3]);
    await waitFor(() => expect(effort).toHaveTextContent("high"));
    expect(saveButton()).toBeEnabled();
  });

  test("without web search every effort can be chosen under its own name", async () => {
    const user = await startPage(settingsWith((s) => (s.ai.webSearch = false)));
    await openDialog(user);
    const effort = screen.getByRole("combobox", { name: "Denkaufwand" });
    await act(async () => effort.focus());
    await user.keyboard("{Enter}");
    const options = await screen.findAllByRole("option");
    expect(options.map((option) => option.textContent)).toEqual(["minimal", "low", "medium", "high"]);
    expect(options[0]).not.toHaveAttribute("data-disabled");
  });
});

describe("saving", () => {
  test("sets, writes, then applies; the form starts afresh on the same tab and checks the shortcuts again", async () => {
    const user = await startPage();
    await openDialog(user);
    await waitFor(() => expect(native.probed()).toHaveLength(8));
    await editFirstTemplateName(user, " 2");
    await user.click(saveButton());
    await waitFor(() => expect(native.callNames()).toContain("shortcuts_apply"));
    const order = native.callNames().filter((name) => ["plugin:store|set", "plugin:store|save", "shortcuts_apply"].includes(name));
    expect(order).toEqual(["plugin:store|set", "plugin:store|save", "shortcuts_apply"]);
    expect((native.file as typeof defaultSettings).templates[0].name).toBe("Bildschirm erklären 2");
    expect(activeTab()).toBe("Vorlagen");
    expect(firstName().value).toBe("Bildschirm erklären 2");
    await waitFor(() => expect(saveButton()).toBeDisabled());
    await waitFor(() => expect(native.probed()).toHaveLength(16));
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  test.each([
    ["apply", "Kürzel: Kürzel nicht übernommen: Hotkey-Dienst fehlt", true],
    ["save", "Einstellungen: Speichern fehlgeschlagen: Datei gesperrt", false],
  ] as const)("a failing %s is shown in the form that follows the save, until the next change", async (failing, line, written) => {
    const user = await startPage();
    native.failing.add(failing);
    await openDialog(user);
    await editFirstTemplateName(user, " 2");
    await user.click(saveButton());
    const issues = await screen.findByRole("alert");
    expect(issues).toHaveTextContent(line);
    expect(firstName().value).toBe("Bildschirm erklären 2");
    expect(saveButton()).toBeDisabled();
    expect((native.file as typeof defaultSettings).templates[0].name === "Bildschirm erklären 2").toBe(written);
    if (failing === "save") expect(native.callNames()).not.toContain("shortcuts_apply");
    await user.type(firstName(), "!");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  test("a new template without instruction gives the problem under „Vorlagen“, stores nothing, and any edit empties the list", async () => {
    const user = await startPage();
    await openDialog(user);
    await user.click(screen.getByRole("tab", { name: "Vorlagen" }));
    await user.click(screen.getByRole("button", { name: "Vorlage" }));
    await user.click(saveButton());
    expect(await screen.findByRole("alert")).toHaveTextContent("Vorlagen: Die Instruktion der Vorlage darf nicht leer sein.");
    expect(native.callNames()).not.toContain("plugin:store|set");
    await user.click(screen.getByRole("radio", { name: "„Neue Vorlage\" aktiv" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  test("Enter in a single-line field saves; Enter in the key field does not", async () => {
    const user = await startPage();
    await openDialog(user);
    await editFirstTemplateName(user, " 2");
    await user.click(screen.getByRole("tab", { name: "KI" }));
    await user.type(document.getElementById("api-key")!, "sk-test{Enter}");
    await waitFor(() => expect(native.callNames()).toContain("ai_set_key"));
    expect(native.callNames()).not.toContain("plugin:store|set");
    await user.click(screen.getByRole("tab", { name: "Vorlagen" }));
    await user.type(firstName(), "{Enter}");
    await waitFor(() => expect(native.callNames()).toContain("shortcuts_apply"));
  });

  test("every button but Speichern is a plain button", async () => {
    const user = await startPage();
    const dialog = await openDialog(user);
    for (const tab of ["KI", "Vorlagen", "Kürzel", "Allgemein"]) {
      await user.click(screen.getByRole("tab", { name: tab }));
      const submitting = within(dialog)
        .getAllByRole("button")
        .filter((button) => (button as HTMLButtonElement).type === "submit")
        .map((button) => button.textContent);
      expect(submitting).toEqual(["Speichern"]);
    }
  });
});

describe("stored settings that cannot be edited", () => {
  test("a newer document shows its issues, no form and no repair", async () => {
    const user = await startPage({ ...structuredClone(defaultSettings), version: 4 });
    await openDialog(user);
    expect(await screen.findByRole("alert")).toHaveTextContent(/^Version: /);
    expect(screen.getByRole("region", { name: "API-Schlüssel" })).toBeInTheDocument();
    expect(screen.queryByRole("tab")).toBeNull();
    expect(screen.queryByRole("button", { name: "Ungültige Felder zurücksetzen" })).toBeNull();
  });

  test("an invalid document is repaired after confirmation and the form takes its place", async () => {
    const user = await startPage(settingsWith((s) => (s.overlay.readOpacity = 20)));
    await openDialog(user);
    expect(await screen.findByRole("alert")).toHaveTextContent("Deckkraft: Die Deckkraft im Lesemodus muss mindestens 65 % sein.");
    await user.click(screen.getByRole("button", { name: "Ungültige Felder zurücksetzen" }));
    const confirm = await screen.findByRole("dialog", { name: "Ungültige Felder zurücksetzen" });
    expect(confirm).toHaveAccessibleDescription("Die oben genannten Felder bekommen ihre Standardwerte; alles andere bleibt.");
    await user.click(within(confirm).getByRole("button", { name: "Zurücksetzen" }));
    await screen.findByRole("tab", { name: "KI" });
    expect((native.file as typeof defaultSettings).overlay.readOpacity).toBe(65);
    expect(native.callNames()).toContain("shortcuts_apply");
  });
});
