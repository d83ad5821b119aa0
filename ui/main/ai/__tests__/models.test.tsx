import "../../../shared/test-support/slow-machine";
import "../../../shared/components/__tests__/jsdom-gaps";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { FakeNative, type Answer } from "../../../test/support/fakeNative";
import type { ReasoningEffort } from "../../../shared/settings";
import { ModelSelect } from "../ModelSelect";
import { useModelList } from "../use-model-list";
import { WebSearchToggle } from "../WebSearchToggle";

const models = [
  { id: "gpt-6.1-sol", created: 9, snapshot: false },
  { id: "gpt-6.1-sol-2026-11-02", created: 8, snapshot: true },
  { id: "gpt-6-mini", created: 7, snapshot: false },
  { id: "gpt-6-mini-2026-03-15", created: 6, snapshot: true },
];

let native: FakeNative;
let listenHandler: number | null;
let onChange: ReturnType<typeof vi.fn<(model: string) => void>>;

function ModelTab({ initial = "gpt-6.1-sol" }: { initial?: string }) {
  const { list, reload, listenError } = useModelList();
  const [model, setModel] = useState(initial);
  return (
    <ModelSelect
      value={model}
      onChange={(next) => {
        onChange(next);
        setModel(next);
      }}
      list={list}
      listenError={listenError}
      onReload={reload}
    />
  );
}

function modelAnswers(...answers: Array<Answer | (() => Promise<Answer>)>) {
  let next = 0;
  native.on("ai_list_models", () => {
    const answer = answers[Math.min(next++, answers.length - 1)]!;
    return typeof answer === "function" ? answer() : answer;
  });
}

async function openList(): Promise<HTMLElement[]> {
  const trigger = screen.getByRole("combobox", { name: "Modell" });
  await act(async () => trigger.focus());
  await userEvent.setup().keyboard("{Enter}");
  return screen.findAllByRole("option");
}

beforeEach(() => {
  native = new FakeNative();
  listenHandler = null;
  onChange = vi.fn<(model: string) => void>();
  native.on("plugin:event|listen", (call) => {
    listenHandler = Number(call.args.handler);
    return { value: 41 };
  });
  native.on("plugin:event|unlisten", { value: null });
});

// Unmount while the fake still answers, so the pages' clean-up calls reach it.
afterEach(() => {
  cleanup();
  native.dispose();
});

describe("model choice", () => {
  test("a stored model absent from the list shows first, noted only once the list is ready", async () => {
    let answer!: (value: Answer) => void;
    modelAnswers(() => new Promise<Answer>((resolve) => (answer = resolve)));
    render(<ModelTab initial="gpt-5-alt" />);
    expect(screen.getByText("Modelle werden geladen …")).toBeInTheDocument();
    expect(screen.getByRole("combobox", { name: "Modell" })).toHaveTextContent(/^gpt-5-alt$/);
    await act(async () => answer({ value: models }));
    await waitFor(() => expect(screen.queryByText("Modelle werden geladen …")).toBeNull());
    const options = await openList();
    expect(options.map((option) => option.textContent)).toEqual([
      "gpt-5-alt nicht in der Liste",
      "gpt-6.1-sol",
      "gpt-6-mini",
      "gpt-6.1-sol-2026-11-02",
      "gpt-6-mini-2026-03-15",
    ]);
  });

  test("dated ids appear only under \"Feste Versionen\", the others in the unlabelled group", async () => {
    modelAnswers({ value: models });
    render(<ModelTab />);
    await waitFor(() => expect(screen.queryByText("Modelle werden geladen …")).toBeNull());
    await openList();
    const groups = screen.getAllByRole("group");
    expect(groups).toHaveLength(2);
    expect(within(groups[0]!).getAllByRole("option").map((o) => o.textContent)).toEqual(["gpt-6.1-sol", "gpt-6-mini"]);
    expect(groups[0]!.querySelector('[data-slot="select-label"]')).toBeNull();
    expect(groups[1]!.querySelector('[data-slot="select-label"]')).toHaveTextContent("Feste Versionen");
    expect(within(groups[1]!).getAllByRole("option").map((o) => o.textContent)).toEqual([
      "gpt-6.1-sol-2026-11-02",
      "gpt-6-mini-2026-03-15",
    ]);
    await userEvent.setup().click(within(groups[1]!).getByRole("option", { name: "gpt-6-mini-2026-03-15" }));
    expect(onChange).toHaveBeenCalledWith("gpt-6-mini-2026-03-15");
  });

  test("a group without models is not shown", async () => {
    modelAnswers({ value: models.filter((m) => !m.snapshot) });
    render(<ModelTab />);
    await waitFor(() => expect(screen.queryByText("Modelle werden geladen …")).toBeNull());
    await openList();
    expect(screen.getAllByRole("group")).toHaveLength(1);
    expect(screen.queryByText("Feste Versionen")).toBeNull();
  });

  test("without a key: no list, the stored model stays without a note", async () => {
    modelAnswers({
      reject: { kind: "missingKey", message: "Kein OpenAI-API-Schlüssel hinterlegt. Bitte in den Einstellungen eingeben." },
    });
    render(<ModelTab />);
    expect(await screen.findByText("Ohne API-Schlüssel keine Modellliste.")).toBeInTheDocument();
    expect((await openList()).map((o) => o.textContent)).toEqual(["gpt-6.1-sol"]);
  });

  test("a failure shows its message; \"Neu laden\" goes back to loading and asks again", async () => {
    let second!: (value: Answer) => void;
    modelAnswers(
      { reject: { kind: "unauthorized", message: "Der API-Schlüssel wurde abgelehnt." } },
      () => new Promise<Answer>((resolve) => (second = resolve)),
    );
    render(<ModelTab />);
    expect(await screen.findByRole("alert")).toHaveTextContent("Modellliste nicht geladen: Der API-Schlüssel wurde abgelehnt.");
    await userEvent.setup().click(screen.getByRole("button", { name: "Neu laden" }));
    expect(await screen.findByText("Modelle werden geladen …")).toBeInTheDocument();
    expect(native.callsOf("ai_list_models")).toHaveLength(2);
    await act(async () => second({ value: models }));
    await waitFor(() => expect(screen.queryByText("Modelle werden geladen …")).toBeNull());
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("a long model list", () => {
  // 100,000 models, every tenth a pinned version: 90,000 current ones, then 10,000 pinned.
  const count = 100_000;
  const idOf = (i: number) => `gpt-5-b${String(i).padStart(5, "0")}${i % 10 === 9 ? "-2025-01-01" : ""}`;
  const many = Array.from({ length: count }, (_, i) => ({ id: idOf(i), created: count - i, snapshot: i % 10 === 9 }));
  const rowPx = 32; // rows of 2 rem at 16 px, below the list's inner spacing of 4 px

  function activeText(listbox: HTMLElement): string | null | undefined {
    return document.getElementById(listbox.getAttribute("aria-activedescendant") ?? "")?.textContent;
  }

  test("opens with a few rows drawn; keys, typing and scrolling reach every model, and a far one is chosen", async () => {
    modelAnswers({ value: many });
    render(<ModelTab initial="gpt-5-b00000" />);
    await waitFor(() => expect(screen.queryByText("Modelle werden geladen …")).toBeNull());
    const user = userEvent.setup();
    const trigger = screen.getByRole("combobox", { name: "Modell" });
    await openList();
    let listbox = screen.getByRole("listbox");
    expect(listbox).toHaveAccessibleName("Modell");
    expect(listbox).toHaveFocus();
    const drawn = within(listbox).getAllByRole("option");
    expect(drawn.length).toBeLessThan(40);
    expect(drawn[0]).toHaveAttribute("aria-setsize", String(count));
    expect(activeText(listbox)).toBe("gpt-5-b00000");
    expect(within(listbox).getByRole("option", { name: "gpt-5-b00000" })).toHaveAttribute("aria-selected", "true");

    // The keys walk the list; End reaches the last pinned version, Enter takes it.
    await user.keyboard("{ArrowDown}{ArrowDown}");
    expect(activeText(listbox)).toBe("gpt-5-b00002");
    await user.keyboard("{End}");
    expect(activeText(listbox)).toBe(idOf(count - 1));
    expect(within(listbox).getByRole("group", { name: "Feste Versionen" })).toBeInTheDocument();
    expect(within(listbox).getAllByRole("option").length).toBeLessThan(40);
    await user.keyboard("{Enter}");
    expect(onChange).toHaveBeenLastCalledWith(idOf(count - 1));
    await waitFor(() => expect(screen.queryByRole("listbox")).toBeNull());
    expect(trigger).toHaveTextContent(new RegExp(`^${idOf(count - 1)}$`));
    expect(trigger).toHaveFocus();

    // Opened again at the chosen model; typing finds one by its start; Escape keeps the choice.
    await user.keyboard("{Enter}");
    listbox = await screen.findByRole("listbox");
    expect(activeText(listbox)).toBe(idOf(count - 1));
    await user.keyboard("gpt-5-b5432");
    expect(activeText(listbox)).toBe("gpt-5-b54320");
    await user.keyboard("{PageDown}");
    expect(activeText(listbox)).toBe("gpt-5-b54328"); // a page of 8 choices on (54329 is pinned)
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("listbox")).toBeNull());
    expect(onChange).toHaveBeenCalledTimes(1);

    // Scrolled down to a model deep in the list, which is then drawn and chosen by a click.
    await user.keyboard("{Enter}");
    listbox = await screen.findByRole("listbox");
    const far = 77_776; // the 70,000th current model: 77,776 - 7,777 pinned ones before it
    const row = far - Math.floor(far / 10);
    act(() => {
      listbox.scrollTop = 4 + row * rowPx;
      fireEvent.scroll(listbox);
    });
    await user.click(within(listbox).getByRole("option", { name: idOf(far) }));
    expect(onChange).toHaveBeenLastCalledWith(idOf(far));
    expect(trigger).toHaveTextContent(new RegExp(`^${idOf(far)}$`));
  });

  test("closed, typing the start of a model chooses it", async () => {
    modelAnswers({ value: many });
    render(<ModelTab initial="gpt-5-b00000" />);
    await waitFor(() => expect(screen.queryByText("Modelle werden geladen …")).toBeNull());
    await act(async () => screen.getByRole("combobox", { name: "Modell" }).focus());
    await userEvent.setup().keyboard("gpt-5-b9999");
    expect(onChange).toHaveBeenLastCalledWith("gpt-5-b99990");
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});

describe("a list that names an id twice", () => {
  test("shows it once, in the trigger and in the list, at its first place", async () => {
    modelAnswers({ value: [models[0]!, models[2]!, models[0]!, models[1]!, models[1]!] });
    render(<ModelTab initial="gpt-6.1-sol" />);
    await waitFor(() => expect(screen.queryByText("Modelle werden geladen …")).toBeNull());
    expect(screen.getByRole("combobox", { name: "Modell" })).toHaveTextContent(/^gpt-6\.1-sol$/);
    const options = await openList();
    expect(options.map((option) => option.textContent)).toEqual(["gpt-6.1-sol", "gpt-6-mini", "gpt-6.1-sol-2026-11-02"]);
    expect(options.filter((option) => option.getAttribute("aria-selected") === "true")).toHaveLength(1);
  });
});

describe("following key changes", () => {
  test("each \"ai://key-changed\" reloads the list; the subscription ends with the dialog", async () => {
    modelAnswers({ reject: { kind: "missingKey", message: "kein Schlüssel" } }, { value: models });
    const { unmount } = render(<ModelTab />);
    expect(await screen.findByText("Ohne API-Schlüssel keine Modellliste.")).toBeInTheDocument();
    await waitFor(() => expect(listenHandler).not.toBeNull());
    expect(native.callsOf("plugin:event|listen")[0]!.args).toMatchObject({ event: "ai://key-changed", target: { kind: "Any" } });
    act(() => native.deliver(listenHandler!, { event: "ai://key-changed", id: 41, payload: { source: "keychain" } }));
    await waitFor(() => expect(screen.queryByText("Ohne API-Schlüssel keine Modellliste.")).toBeNull());
    expect(native.callsOf("ai_list_models")).toHaveLength(2);
    unmount();
    await waitFor(() => expect(native.callsOf("plugin:event|unlisten")).toHaveLength(1));
    expect(native.callsOf("plugin:event|unlisten")[0]!.args).toEqual({ event: "ai://key-changed", eventId: 41 });
  });

  test("a failed subscription is shown under the choice", async () => {
    modelAnswers({ value: models });
    native.on("plugin:event|listen", { reject: "Command plugin:event|listen not allowed by ACL", status: 403 });
    render(<ModelTab />);
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Lädt nach einer Schlüssel-Änderung nicht neu: Command plugin:event|listen not allowed by ACL",
    );
  });

  test("the answer of an older call is dropped", async () => {
    const pending: Array<(value: Answer) => void> = [];
    modelAnswers(() => new Promise<Answer>((resolve) => pending.push(resolve)));
    render(<ModelTab />);
    await waitFor(() => expect(listenHandler).not.toBeNull());
    act(() => native.deliver(listenHandler!, { event: "ai://key-changed", id: 41, payload: { source: null } }));
    await waitFor(() => expect(pending).toHaveLength(2));
    await act(async () => pending[1]!({ reject: { kind: "missingKey", message: "kein Schlüssel" } }));
    await screen.findByText("Ohne API-Schlüssel keine Modellliste.");
    await act(async () => pending[0]!({ value: models }));
    expect(screen.getByText("Ohne API-Schlüssel keine Modellliste.")).toBeInTheDocument();
  });
});

describe("web search", () => {
  test.each<[ReasoningEffort, boolean, string]>([
    [
      "low",
      true,
      "Die KI entscheidet selbst, ob sie sucht. Jede Suche kostet extra (rund 1 Cent) und verlängert die Antwort um einige Sekunden; gefundene Quellen stehen unter der Antwort.",
    ],
    ["minimal", false, "Nicht mit Denkaufwand „minimal“ möglich."],
  ])("effort %s: switch enabled %s", async (effort, enabled, hint) => {
    const change = vi.fn();
    render(<WebSearchToggle checked={false} effort={effort} onChange={change} />);
    const toggle = screen.getByRole("switch", { name: "Websuche" });
    expect(toggle).toHaveAccessibleDescription(hint);
    expect(toggle).toHaveAttribute("id", "web-search");
    expect(toggle).toHaveAttribute("type", "button");
    if (enabled) {
      expect(toggle).toBeEnabled();
      await userEvent.setup().click(toggle);
      expect(change).toHaveBeenCalledWith(true);
    } else {
      expect(toggle).toBeDisabled();
    }
  });

  test("a disabled switch still shows the draft's value", () => {
    render(<WebSearchToggle checked effort="minimal" onChange={() => {}} />);
    expect(screen.getByRole("switch", { name: "Websuche" })).toBeChecked();
  });
});
