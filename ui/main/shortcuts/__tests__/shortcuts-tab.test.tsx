import "../../../shared/test-support/slow-machine";
import "../../../shared/components/__tests__/jsdom-gaps";
import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, test } from "vitest";
import { defaultSettings } from "../../../shared/settings";
import { MainPage } from "../../MainPage";
import { MainNative } from "../../test-support/main-native";

let native: MainNative;
type User = ReturnType<typeof userEvent.setup>;

afterEach(() => {
  cleanup();
  native?.dispose();
});

/** The main page with the settings dialog open on the Kürzel tab. */
async function openShortcutsTab(prepare: (native: MainNative) => void = () => {}) {
  native = new MainNative();
  prepare(native);
  render(<MainPage />);
  await waitFor(() => expect(native.listeners.some((l) => l.event === "store://change")).toBe(true));
  const user = userEvent.setup();
  await user.click(screen.getByRole("button", { name: "Einstellungen" }));
  await user.click(await screen.findByRole("tab", { name: "Kürzel" }));
  return user;
}

const field = (action: string) => document.getElementById(`shortcut-${action}`) as HTMLInputElement;
const status = (action: string) => document.getElementById(`shortcut-${action}-check`)!;
const saveButton = () => screen.getByRole("button", { name: "Speichern" });

async function retype(user: User, action: string, text: string) {
  await user.clear(field(action));
  if (text !== "") await user.type(field(action), text);
}

async function settled() {
  await waitFor(() => expect(screen.queryAllByText("Wird geprüft …")).toHaveLength(0));
}

describe("Kürzel tab", () => {
  test("its rows: note, four fields, the corner group; each row checked, then quiet for this program's shortcuts", async () => {
    const saved = Object.values(defaultSettings.shortcuts);
    await openShortcutsTab((n) => saved.forEach((text) => n.holding.add(text)));
    const section = screen.getByRole("region", { name: "Kürzel" });
    expect(within(section).getByRole("note")).toHaveTextContent(
      "Geänderte Kürzel wirken sofort nach dem Speichern. Esc bricht eine Bereichsauswahl ab und ist nicht änderbar.",
    );
    expect(within(section).getAllByRole("textbox").map((box) => box.id)).toEqual([
      "shortcut-fullscreen",
      "shortcut-region",
      "shortcut-toggleOverlay",
      "shortcut-interact",
      "shortcut-cornerTopLeft",
      "shortcut-cornerTopRight",
      "shortcut-cornerBottomLeft",
      "shortcut-cornerBottomRight",
    ]);
    expect(screen.getByRole("textbox", { name: "Schreibmodus ein/aus" })).toHaveValue("CommandOrControl+Shift+Enter");
    const corners = screen.getByRole("group", { name: "Overlay in die Ecke" });
    expect(within(corners).getAllByRole("textbox").map((box) => (box as HTMLInputElement).labels?.[0]?.textContent)).toEqual([
      "Oben links",
      "Oben rechts",
      "Unten links",
      "Unten rechts",
    ]);
    expect(field("region")).toHaveAttribute("spellcheck", "false");
    expect(field("region")).toHaveAccessibleDescription("Wird geprüft …");
    expect(screen.getAllByText("Wird geprüft …")).toHaveLength(8);
    await waitFor(() => expect(native.probed()).toHaveLength(8));
    saved.forEach((text) => native.release(text));
    await settled();
    expect(native.probed()).toHaveLength(8);
    for (const action of ["fullscreen", "cornerBottomRight"]) expect(status(action)).toHaveTextContent("");
    expect(saveButton()).toBeDisabled();
  });

  test("a new accelerator is checked, keeps Speichern disabled until it is free, and can then be saved", async () => {
    const user = await openShortcutsTab((n) => n.holding.add("Alt+F9"));
    await settled();
    await retype(user, "region", "Alt+F9");
    await waitFor(() => expect(native.probed()).toContain("Alt+F9"));
    expect(status("region")).toHaveTextContent("Wird geprüft …");
    expect(saveButton()).toBeDisabled();
    // Texts typed on the way were answered or never sent; none of them unblocks the row.
    native.release("Alt+F9");
    await waitFor(() => expect(status("region")).toHaveTextContent(""));
    expect(saveButton()).toBeEnabled();
    await user.click(saveButton());
    await waitFor(() => expect(native.callNames()).toContain("shortcuts_apply"));
  });

  test.each<[string, Array<[string, string]>, Record<string, string>]>([
    [
      "the same keys written differently",
      [["cornerTopLeft", "Shift+CmdOrCtrl+1"]],
      { cornerTopLeft: 'Schon für „Vollbild" vergeben.', fullscreen: "" },
    ],
    [
      "two swapped shortcuts",
      [
        ["fullscreen", "CommandOrControl+Shift+2"],
        ["region", "CommandOrControl+Shift+1"],
      ],
      {
        fullscreen: "Von dieser App schon für eine andere Aktion belegt.",
        region: "Von dieser App schon für eine andere Aktion belegt.",
      },
    ],
    ["an empty field", [["interact", ""]], { interact: "Kein gültiges Kürzel: Leeres Kürzel" }],
    ["Escape", [["toggleOverlay", "Escape"]], { toggleOverlay: "Kein gültiges Kürzel: Escape ist reserviert" }],
  ])("%s: the rows say why, and saving is blocked", async (_, edits, expected) => {
    const user = await openShortcutsTab();
    for (const [action, text] of edits) await retype(user, action, text);
    await settled();
    for (const [action, text] of Object.entries(expected)) {
      expect(status(action)).toHaveTextContent(text === "" ? /^$/ : text);
      if (text !== "") expect(field(action)).toHaveAttribute("aria-invalid", "true");
    }
    expect(saveButton()).toBeDisabled();
  });

  test("the main page's list shows the saved shortcuts, not the draft", async () => {
    const user = await openShortcutsTab();
    await retype(user, "fullscreen", "Alt+F7");
    const list = document.getElementById("shortcuts-heading")!.closest("section")!;
    expect(list.querySelector("li")!.textContent).toBe("VollbildStrgUmschalt1");
    await settled();
    await user.click(saveButton());
    await waitFor(() => expect(list.querySelector("li")!.textContent).toBe("VollbildAltF7"));
  });

  test("changing a row and changing it back clears its block", async () => {
    const user = await openShortcutsTab();
    await retype(user, "fullscreen", "CommandOrControl+Shift+2");
    await settled();
    expect(status("fullscreen")).not.toHaveTextContent(/^$/);
    await retype(user, "fullscreen", "CommandOrControl+Shift+1");
    await settled();
    expect(status("fullscreen")).toHaveTextContent(/^$/);
    expect(field("fullscreen")).not.toHaveAttribute("aria-invalid");
    expect(saveButton()).toBeDisabled();
  });

  test("a failed probe is shown in its row and blocks a changed row", async () => {
    const user = await openShortcutsTab((n) => n.probes.set("Alt+F2", { reject: "Freigabe fehlgeschlagen" }));
    await retype(user, "region", "Alt+F2");
    await waitFor(() => expect(status("region")).toHaveTextContent("Prüfung fehlgeschlagen: Freigabe fehlgeschlagen"));
    expect(saveButton()).toBeDisabled();
  });
});
