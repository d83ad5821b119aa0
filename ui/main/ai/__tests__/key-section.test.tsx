import "../../../shared/test-support/slow-machine";
import "../../../shared/components/__tests__/jsdom-gaps";
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { FakeNative, type Answer } from "../../../test/support/fakeNative";
import { ApiKeySection } from "../ApiKeySection";
import { useKeySource } from "../use-key-source";

const missingKey = { kind: "missingKey", message: "Kein OpenAI-API-Schlüssel hinterlegt. Bitte in den Einstellungen eingeben." };
const blankInside = {
  kind: "invalidInput",
  message: "Der API-Schlüssel enthält Leer- oder Steuerzeichen. Bitte nur den Schlüssel einfügen.",
};
const blankVariable = { kind: "missingKey", message: "Die Umgebungsvariable OPENAI_API_KEY ist gesetzt, aber leer." };

let native: FakeNative;
let submitted: ReturnType<typeof vi.fn<() => void>>;

/** The key section as the settings form holds it: inside a <form>, fed by the body's key status. */
function KeyTab() {
  const keyStatus = useKeySource();
  return (
    <form
      onSubmit={(event) => {
        event.preventDefault();
        submitted();
      }}
    >
      <ApiKeySection keyStatus={keyStatus} />
      <button type="submit">Speichern</button>
    </form>
  );
}

function keySources(...answers: Answer[]) {
  let next = 0;
  native.on("ai_key_source", () => answers[Math.min(next++, answers.length - 1)]!);
}

const field = () => screen.getByLabelText("OpenAI-API-Schlüssel");
const saveButton = () => screen.getByRole("button", { name: "Schlüssel speichern" });
const badge = () => screen.getByRole("region", { name: "API-Schlüssel" }).querySelector('[data-slot="badge"]');

beforeEach(() => {
  native = new FakeNative();
  submitted = vi.fn<() => void>();
});

// Unmount while the fake still answers, so the pages' clean-up calls reach it.
afterEach(() => {
  cleanup();
  native.dispose();
});

describe("key status", () => {
  test.each([
    ["environment", { value: "environment" }, "Quelle: Umgebung", "secondary", true],
    ["keyring", { value: "keychain" }, "Quelle: Schlüsselbund", "secondary", false],
    ["no key", { reject: missingKey }, "Kein Schlüssel", "destructive", false],
    [
      "a keyring failure",
      { reject: { kind: "keychain", message: "Der Schlüsselbund des Systems ist nicht erreichbar: gesperrt" } },
      "Schlüsselbund-Fehler",
      "destructive",
      false,
    ],
  ] as const)("%s: the badge reads %s", async (_name, answer, text, variant, precedence) => {
    native.on("ai_key_source", answer).on("ai_list_models", { value: [] });
    render(<KeyTab />);
    await waitFor(() => expect(badge()).toHaveTextContent(text));
    expect(badge()).toHaveAttribute("data-variant", variant);
    expect(screen.queryByText("OPENAI_API_KEY ist gesetzt und hat Vorrang vor dem Schlüsselbund.") !== null).toBe(precedence);
    if ("reject" in answer) expect(screen.getByRole("alert")).toHaveTextContent(answer.reject.message);
    else expect(screen.queryByRole("alert")).toBeNull();
  });

  test("a rejection that is no AI error shows as an internal error", async () => {
    native.on("ai_key_source", { reject: "Command ai_key_source not allowed by ACL", status: 403 });
    render(<KeyTab />);
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Interner Fehler beim KI-Aufruf: Command ai_key_source not allowed by ACL",
    );
    expect(badge()).toHaveTextContent("Kein Schlüssel");
  });

  test("the field is masked and offers no completion or spell checking", async () => {
    keySources({ reject: missingKey });
    render(<KeyTab />);
    expect(field()).toHaveAttribute("type", "password");
    expect(field()).toHaveAttribute("id", "api-key");
    expect(field()).toHaveAttribute("autocomplete", "off");
    expect(field()).toHaveAttribute("spellcheck", "false");
    expect(field()).toHaveAttribute("placeholder", "sk-…");
  });
});

describe("saving the key", () => {
  test("blanks only: the button stays disabled and Enter neither saves nor submits the form", async () => {
    keySources({ reject: missingKey });
    render(<KeyTab />);
    const user = userEvent.setup();
    await user.type(field(), "   ");
    expect(saveButton()).toBeDisabled();
    await user.type(field(), "{Enter}");
    expect(native.callsOf("ai_set_key")).toEqual([]);
    expect(submitted).not.toHaveBeenCalled();
  });

  test.each([
    ["a refused key", "sk-abc def", blankInside],
    // Stored, but a blank OPENAI_API_KEY still wins: the message says why the key is not used.
    ["a key stored under a blank OPENAI_API_KEY", "sk-abc", blankVariable],
  ])("%s keeps its text and shows the native message; the status is asked again", async (_name, typed, rejection) => {
    keySources({ reject: missingKey }, { reject: blankVariable });
    native.on("ai_set_key", { reject: rejection });
    render(<KeyTab />);
    const user = userEvent.setup();
    await user.type(field(), typed);
    await user.click(saveButton());
    await waitFor(() => expect(screen.getAllByRole("alert").map((a) => a.textContent)).toContain(rejection.message));
    expect(native.callsOf("ai_set_key")[0]!.args).toEqual({ secret: typed });
    expect(field()).toHaveValue(typed);
    expect(screen.queryByRole("status")).toBeNull();
    await waitFor(() => expect(native.callsOf("ai_key_source")).toHaveLength(2));
    await waitFor(() => expect(badge()).toHaveTextContent("Kein Schlüssel"));
    expect(saveButton()).toBeEnabled();
  });

  test.each([
    ["the button", "keychain", "Quelle: Schlüsselbund"],
    ["Enter", "environment", "Quelle: Umgebung"],
  ])("saved with %s: the field empties and the badge shows the source in effect", async (how, source, text) => {
    keySources({ reject: missingKey }, { value: source });
    native.on("ai_set_key", { value: source });
    render(<KeyTab />);
    const user = userEvent.setup();
    await user.type(field(), "  sk-test-123  ");
    if (how === "Enter") await user.type(field(), "{Enter}");
    else await user.click(saveButton());
    expect(await screen.findByRole("status")).toHaveTextContent("Im Schlüsselbund gespeichert.");
    expect(field()).toHaveValue("");
    await waitFor(() => expect(badge()).toHaveTextContent(text));
    // The native side trims; the page sends what was typed.
    expect(native.callsOf("ai_set_key").map((call) => call.args)).toEqual([{ secret: "  sk-test-123  " }]);
    expect(submitted).not.toHaveBeenCalled();
  });

  test("the buttons are disabled while a save runs", async () => {
    keySources({ reject: missingKey });
    let answer!: (value: Answer) => void;
    native.on("ai_set_key", () => new Promise<Answer>((resolve) => (answer = resolve)));
    render(<KeyTab />);
    const user = userEvent.setup();
    await user.type(field(), "sk-x");
    await user.click(saveButton());
    await waitFor(() => expect(native.callsOf("ai_set_key")).toHaveLength(1));
    expect(saveButton()).toBeDisabled();
    expect(screen.getByRole("button", { name: "Entfernen" })).toBeDisabled();
    await act(async () => answer({ value: "keychain" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Entfernen" })).toBeEnabled());
  });

  test("the key appears nowhere on the page or in the console", async () => {
    const logged = [vi.spyOn(console, "log"), vi.spyOn(console, "warn"), vi.spyOn(console, "error"), vi.spyOn(console, "info")];
    keySources({ reject: missingKey });
    native.on("ai_set_key", { reject: blankInside });
    render(<KeyTab />);
    const user = userEvent.setup();
    await user.type(field(), "sk-geheim 42");
    await user.click(saveButton());
    await screen.findByText(blankInside.message);
    expect(document.body.textContent).not.toContain("sk-geheim");
    for (const spy of logged) expect(JSON.stringify(spy.mock.calls)).not.toContain("sk-geheim");
  });
});

describe("removing the key", () => {
  test("asks first; cancelling does nothing", async () => {
    keySources({ value: "keychain" });
    render(<KeyTab />);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Entfernen" }));
    const dialog = await screen.findByRole("dialog");
    expect(dialog).toHaveTextContent("Schlüssel entfernen");
    expect(dialog).toHaveTextContent("Der API-Schlüssel wird aus dem Schlüsselbund gelöscht und muss danach neu eingegeben werden.");
    await user.click(screen.getByRole("button", { name: "Abbrechen" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(native.callsOf("ai_delete_key")).toEqual([]);
  });

  test("confirmed: removes it, keeps the typed text and shows the new source", async () => {
    keySources({ value: "environment" }, { value: "environment" });
    native.on("ai_delete_key", { value: null });
    render(<KeyTab />);
    const user = userEvent.setup();
    await user.type(field(), "sk-neu");
    await user.click(screen.getByRole("button", { name: "Entfernen" }));
    const dialog = await screen.findByRole("dialog");
    await user.click(Array.from(dialog.querySelectorAll("button")).find((b) => b.textContent === "Entfernen")!);
    expect(await screen.findByRole("status")).toHaveTextContent("Aus dem Schlüsselbund entfernt.");
    expect(native.callsOf("ai_delete_key")).toHaveLength(1);
    expect(field()).toHaveValue("sk-neu");
    await waitFor(() => expect(native.callsOf("ai_key_source")).toHaveLength(2));
    expect(badge()).toHaveTextContent("Quelle: Umgebung");
  });

  test("a failed removal shows the native message", async () => {
    keySources({ value: "keychain" });
    const failure = { kind: "keychain", message: "Der Schlüssel konnte nicht aus dem Schlüsselbund entfernt werden: gesperrt" };
    native.on("ai_delete_key", { reject: failure });
    render(<KeyTab />);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Entfernen" }));
    const dialog = await screen.findByRole("dialog");
    await user.click(Array.from(dialog.querySelectorAll("button")).find((b) => b.textContent === "Entfernen")!);
    expect(await screen.findByRole("alert")).toHaveTextContent(failure.message);
  });
});

test("a late answer of an older status query is dropped", async () => {
  const answers: Array<(answer: Answer) => void> = [];
  native.on("ai_key_source", () => new Promise<Answer>((resolve) => answers.push(resolve)));
  native.on("ai_set_key", { value: "keychain" });
  render(<KeyTab />);
  const user = userEvent.setup();
  await user.type(field(), "sk-1");
  await user.click(saveButton());
  await waitFor(() => expect(answers).toHaveLength(2));
  await act(async () => answers[1]!({ value: "keychain" }));
  await waitFor(() => expect(badge()).toHaveTextContent("Quelle: Schlüsselbund"));
  await act(async () => answers[0]!({ reject: missingKey }));
  expect(badge()).toHaveTextContent("Quelle: Schlüsselbund");
});
