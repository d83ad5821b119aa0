import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../shared/test-support/slow-machine";
import { AnswerMarkdown, type AiMessage } from "../shared/ai";
import { OverlayController } from "./controller";
import { fakeWindow } from "./fake-window";
import { OverlayFlow } from "./overlay-flow";
import { OverlayRoot } from "./OverlayRoot";
import type { OpacityResult } from "./settings-watch";
import type { FlowEvent, FlowPort, MessageHandler } from "./types";

/** Everything around the view: a real flow and controller over fake ports, and watchers the test feeds. */
interface SetupOptions {
  affinity?: Parameters<typeof fakeWindow>[0];
  /** A shortcut event, "capture" or a watcher ("interact", "opacity") whose subscription fails. */
  subscribeFails?: string;
  /** A shortcut event or "capture" whose subscription comes about only when the test lets it. */
  late?: string;
  /** The page's ready sign is refused. */
  readyFails?: boolean;
}

function setup(options: SetupOptions = {}) {
  const window_ = fakeWindow(options.affinity);
  const controller = new OverlayController(window_.port);
  const asks: MessageHandler[] = [];
  const followUps: Array<{ history: unknown; question: string; send: MessageHandler }> = [];
  const port: FlowPort = {
    askSettings: async () => ({ model: "m", reasoningEffort: "low", instructions: "i", webSearch: true }),
    ask: async (_request, send) => {
      asks.push(send);
    },
    followUp: async (request, send) => {
      followUps.push({ history: request.history, question: request.question, send });
    },
    reveal: controller.reveal,
  };
  const flow = new OverlayFlow(port);
  const shortcut = new Map<string, (payload: unknown) => void>();
  let interact: (value: string | null) => void = () => {};
  let opacity: (value: OpacityResult) => void = () => {};
  let capture: (event: FlowEvent) => void = () => {};
  let captureSubscribed = false;
  let letLateOne: () => void = () => {};
  const lateOne = new Promise<void>((resolve) => (letLateOne = resolve));
  // The subscriptions in place at each ready sign.
  const readySigns: string[][] = [];
  const view = render(
    <OverlayRoot
      controller={controller}
      flow={flow}
      subscribe={async (event, handler) => {
        if (options.late === event) await lateOne;
        if (event === options.subscribeFails) throw "Listener voll";
        shortcut.set(event, handler);
        return () => shortcut.delete(event);
      }}
      subscribeCapture={async (dispatch) => {
        if (options.late === "capture") await lateOne;
        if (options.subscribeFails === "capture") throw new Error("Ereignisse gesperrt");
        capture = dispatch;
        captureSubscribed = true;
        return () => {};
      }}
      eventsReady={async () => {
        readySigns.push([...shortcut.keys(), ...(captureSubscribed ? ["capture"] : [])].sort());
        if (options.readyFails) throw "Command plugin:event|ready not allowed by ACL";
      }}
      watchInteract={async (callback) => {
        if (options.subscribeFails === "interact") throw "settings.json nicht lesbar";
        interact = callback;
        return () => {};
      }}
      watchOpacity={async (callback) => {
        if (options.subscribeFails === "opacity") throw "settings.json nicht lesbar";
        opacity = callback;
        return () => {};
      }}
    />,
  );
  const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
  return {
    ...window_,
    view,
    controller,
    flow,
    asks,
    readySigns,
    letLateOne: () => act(async () => letLateOne()),
    followUps,
    settle,
    dispatch: (event: FlowEvent) => act(() => capture(event)),
    send: (message: AiMessage, index = asks.length - 1) => act(() => asks[index]!(message)),
    shortcut: async (event: string, payload?: unknown) => {
      await act(async () => shortcut.get(event)!(payload));
      await settle();
    },
    deliverInteract: (value: string | null) => act(() => interact(value)),
    deliverOpacity: (value: OpacityResult) => act(() => opacity(value)),
    panel: () => screen.getByRole("region", { name: "Quorvane" }),
  };
}

type Setup = ReturnType<typeof setup>;

async function answered(s: Setup, text = "Das ist **ein** Dialog.") {
  await s.settle();
  s.dispatch({ type: "captureStarted", captureId: 1, mode: "fullscreen" });
  s.dispatch({ type: "captured", captureId: 1 });
  await s.settle();
  s.send({ type: "started", requestId: 1, keySource: "keychain", model: "m" });
  s.send({ type: "done", text, sources: [{ url: "https://www.example.org/a", title: null }] });
}

let clipboard: string[];
beforeEach(() => {
  clipboard = [];
  Object.defineProperty(navigator, "clipboard", {
    configurable: true,
    value: { writeText: vi.fn(async (text: string) => void clipboard.push(text)) },
  });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("overlay panel", () => {
  it("shows the header, the badge and, until something happens, no content area", async () => {
    const s = setup();
    expect(within(s.panel()).getByText("Schutz wird geprüft …")).toBeInTheDocument();
    await s.settle();
    const badge = screen.getByRole("img", { name: "Aufnahmeschutz: wird übertragen" });
    expect(badge).toHaveAttribute("title", "Aufnahmeschutz ist auf dieser Plattform nicht prüfbar.");
    expect(s.panel()).toHaveAttribute("data-frame", "broadcast");
    expect(s.view.container.querySelector("[data-scroll]")).toBeNull();
    expect(screen.getByTestId("mode-hint")).toHaveTextContent(/^Lesemodus$/);
  });

  it("marks an excluded window as private and draws no warning frame", async () => {
    const s = setup({ affinity: { kind: "excluded" } });
    await s.settle();
    expect(screen.getByRole("img", { name: "Aufnahmeschutz: privat" })).toHaveAttribute("title", "Von Bildschirmaufnahmen ausgeschlossen.");
    expect(s.panel()).toHaveAttribute("data-frame", "none");
    await s.shortcut("overlay://interact");
    expect(s.panel()).toHaveAttribute("data-frame", "interactive");
  });

  it("walks through the status lines of a region capture to the answer", async () => {
    const s = setup();
    await s.settle();
    const status = () => screen.queryByTestId("status-line")?.textContent ?? null;
    s.dispatch({ type: "captureStarted", captureId: 2, mode: "region" });
    expect(status()).toBe("Bildschirm wird aufgenommen …");
    expect(screen.getByRole("img", { name: "Bereich" })).toBeInTheDocument();
    s.dispatch({ type: "captured", captureId: 2 });
    expect(status()).toBe("Bereich ziehen · Esc bricht ab");
    s.dispatch({ type: "selectionEnded", captureId: 2, result: { kind: "selected", rect: { x: 0, y: 0, width: 9, height: 9 } } });
    expect(status()).toBe("Sende an die KI …");
    await s.settle();
    s.send({ type: "started", requestId: 4, keySource: "keychain", model: "m" });
    expect(status()).toBe("KI antwortet …");
    s.send({ type: "webSearch", searching: true });
    expect(status()).toBe("Sucht im Web …");
    s.send({ type: "webSearch", searching: false });
    s.send({ type: "delta", text: "Zwischen" });
    // More text is drawn at the next frame.
    expect(await screen.findByRole("group", { name: "Antwort" })).toHaveTextContent(/^Zwischen$/);
    s.send({ type: "done", text: "Fertig [mehr](https://example.org/x).", sources: [{ url: "https://example.org/x", title: "Beispiel" }] });
    expect(status()).toBeNull();
    expect(screen.getByRole("group", { name: "Antwort" })).toHaveTextContent(/^Fertig mehr\.$/);
    expect(screen.getByRole("region", { name: "Quellen" })).toHaveTextContent("Beispiel");
    expect(screen.getByRole("button", { name: "Antwort kopieren" })).toBeInTheDocument();
    expect(s.calls).toContain("show");
  });

  describe("draws a burst of deltas once, in full", () => {
    /** An answer of 400 deltas with a table, code, a link and a footnote, cut mid-construct. */
    const text = [
      "# Ergebnis\n\n| Spalte | Wert |\n|---|---:|\n",
      ...Array.from({ length: 60 }, (_, i) => `| Zeile ${i} | ${i * 7} |\n`),
      "\n```ts\nconst x = 1;\n\nconst y = [x];\n```\n\nSiehe [die Quelle](https://example.org/q) und Fußnote[^1].\n\n",
      ...Array.from({ length: 40 }, (_, i) => `- Punkt ${i} mit **fett** und \`code\`\n`),
      "\n[^1]: Die Erklärung.\n",
    ].join("");
    const deltas = text.match(/[\s\S]{1,4}/g)!;

    async function streamed(s: Setup) {
      await s.settle();
      s.dispatch({ type: "captureStarted", captureId: 1, mode: "fullscreen" });
      s.dispatch({ type: "captured", captureId: 1 });
      await s.settle();
      s.send({ type: "started", requestId: 1, keySource: "keychain", model: "m" });
      const changes: MutationRecord[] = [];
      const observer = new MutationObserver((records) => changes.push(...records));
      observer.observe(s.view.container, { subtree: true, childList: true, characterData: true });
      // Each delta as the native side hands it over: one message at a time, none awaited.
      for (const delta of deltas) s.send({ type: "delta", text: delta });
      return { changes, observer };
    }

    /** The answer as drawn, against the whole text rendered at once. */
    function expectDrawnWhole(drawn: string) {
      const whole = render(<AnswerMarkdown text={drawn} />).container.querySelector('[data-slot="answer-markdown"]')!;
      const shown = screen.getByRole("group", { name: "Antwort" }).querySelector('[data-slot="answer-markdown"]')!;
      expect(shown.textContent).toBe(whole.textContent);
      expect(shown.querySelectorAll("tr")).toHaveLength(61);
    }

    it("while streaming, at the next frame", async () => {
      const s = setup();
      const { changes, observer } = await streamed(s);
      // No end comes: the paced draw alone puts all of it on screen, whenever its frame comes.
      const wholeText = render(<AnswerMarkdown text={text} />).container.textContent;
      await waitFor(() =>
        expect(screen.queryByRole("group", { name: "Antwort" })?.querySelector('[data-slot="answer-markdown"]')?.textContent).toBe(wholeText),
      );
      observer.disconnect();
      expectDrawnWhole(text);
      // One drawing for the whole burst, not one per delta.
      expect(changes.length).toBeLessThan(deltas.length / 4);
    });

    it.each<[string, AiMessage]>([
      ["done", { type: "done", text, sources: [] }],
      ["an error", { type: "error", error: { kind: "api", message: "Die Antwort von OpenAI ist zu lang (Grenze 1 MB) und wurde abgebrochen." } }],
    ])("at once when %s ends it", async (_name, end) => {
      const s = setup();
      await streamed(s);
      s.send(end);
      expectDrawnWhole(text);
    });
  });

  it.each<[string, AiMessage, string]>([
    ["an error", { type: "error", error: { kind: "network", message: "Keine Verbindung zu OpenAI." } }, "Keine Verbindung zu OpenAI."],
    ["a cancellation", { type: "cancelled" }, "KI-Aufruf abgebrochen (von einer neueren Anfrage abgelöst)."],
  ])("shows %s of the first ask without a follow-up form", async (_name, message, text) => {
    const s = setup();
    await s.settle();
    s.dispatch({ type: "captureStarted", captureId: 1, mode: "fullscreen" });
    s.dispatch({ type: "captured", captureId: 1 });
    await s.settle();
    s.send(message);
    expect(screen.getByRole("alert")).toHaveTextContent(text);
    expect(screen.queryByRole("form", { name: "Rückfrage stellen" })).toBeNull();
  });

  it("shows the key notice in place of a key error", async () => {
    const s = setup();
    await s.settle();
    s.dispatch({ type: "captureStarted", captureId: 1, mode: "fullscreen" });
    s.dispatch({ type: "captured", captureId: 1 });
    await s.settle();
    s.send({ type: "error", error: { kind: "missingKey", message: "Kein OpenAI-API-Schlüssel hinterlegt. Bitte in den Einstellungen eingeben." } });
    s.dispatch({ type: "keyChanged", source: "keychain" });
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("status")).toHaveTextContent("API-Schlüssel gespeichert. Neu aufnehmen, um ihn zu nutzen.");
  });

  it("sends a follow-up with Enter, empties the field and goes back to reading", async () => {
    const s = setup();
    await answered(s);
    await s.shortcut("overlay://interact");
    const field = screen.getByRole("textbox", { name: "Rückfrage" });
    await waitFor(() => expect(field).toHaveFocus());
    expect(screen.getByTestId("mode-hint")).toHaveTextContent("SchreibmodusEscLesemodus");
    fireEvent.change(field, { target: { value: "Und rechts?" } });
    fireEvent.keyDown(field, { key: "Enter", shiftKey: true });
    expect(s.followUps).toHaveLength(0);
    fireEvent.keyDown(field, { key: "Enter" });
    await s.settle();
    expect(s.followUps.map((f) => [f.history, f.question])).toEqual([[[{ question: null, answer: "Das ist **ein** Dialog." }], "Und rechts?"]]);
    expect(field).toHaveValue("");
    expect(s.controller.getSnapshot().interactive).toBe(false);
    expect(s.calls.slice(-4)).toEqual(["ignore on", "focusable off", "restore_foreground", "capture_affinity"]);
    expect(screen.getByRole("note", { name: "Rückfrage" })).toHaveTextContent("Und rechts?");
    expect(screen.getByRole("group", { name: "Frühere Antwort" })).toHaveTextContent("Das ist ein Dialog.");
  });

  it("keeps the text and says why while an answer still streams", async () => {
    const s = setup();
    await answered(s);
    const field = screen.getByRole("textbox", { name: "Rückfrage" });
    fireEvent.change(field, { target: { value: "Erste" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await s.settle();
    s.followUps[0]!.send({ type: "started", requestId: 2, keySource: "keychain", model: "m" });
    fireEvent.change(field, { target: { value: "Zweite" } });
    expect(screen.getByRole("button", { name: "Rückfrage senden" })).toBeDisabled();
    fireEvent.keyDown(field, { key: "Enter" });
    expect(screen.getByText("Gerade nicht möglich: Antwort oder Aufnahme läuft noch.")).toHaveAttribute("role", "status");
    expect(field).toHaveValue("Zweite");
    fireEvent.change(field, { target: { value: "Zweite!" } });
    expect(screen.queryByText("Gerade nicht möglich: Antwort oder Aufnahme läuft noch.")).toBeNull();
  });

  it("replaces the form by the limit text after ten answered questions", async () => {
    const s = setup();
    await answered(s);
    for (let index = 0; index < 9; index++) {
      act(() => void s.flow.followUp(`Frage ${index}`));
      await s.settle();
      act(() => s.followUps[index]!.send({ type: "done", text: `Antwort ${index}`, sources: [] }));
    }
    expect(screen.queryByRole("textbox", { name: "Rückfrage" })).toBeNull();
    expect(screen.getByText("Höchstens 10 Fragen je Aufnahme. Für weitere neu aufnehmen.")).toBeInTheDocument();
  });

  it("takes the panel opacity from the settings by mode, opaque until valid", async () => {
    const s = setup();
    const alpha = () => s.panel().style.getPropertyValue("--hud-alpha");
    expect(alpha()).toBe("100%");
    s.deliverOpacity({ valid: true, read: 65, write: 85 });
    expect(alpha()).toBe("65%");
    await s.shortcut("overlay://interact");
    expect(alpha()).toBe("85%");
    s.deliverOpacity({ valid: false, message: 'Ungültige Schema-Version: "3"' });
    expect(alpha()).toBe("100%");
    expect(screen.getByRole("alert")).toHaveTextContent(
      'Deckkraft in den Einstellungen ungültig: Ungültige Schema-Version: "3" Bis zur Korrektur ist das Panel deckend.',
    );
  });

  it("shows the writing-mode shortcut in the reading hint, as Linux key caps", async () => {
    const s = setup();
    s.deliverInteract("CommandOrControl+Shift+Enter");
    const hint = screen.getByTestId("mode-hint");
    expect([...hint.querySelectorAll("kbd")].map((key) => key.textContent)).toEqual(["Strg", "Umschalt", "Enter"]);
    expect(hint).toHaveTextContent(/^Lesemodus.* Schreibmodus$/);
    s.deliverInteract("");
    expect(hint).toHaveTextContent(/^Lesemodus$/);
  });

  it("copies the answer with Control+C, but a selection in the field with the ordinary copy", async () => {
    const s = setup();
    await answered(s);
    await s.shortcut("overlay://interact");
    const field = screen.getByRole("textbox", { name: "Rückfrage" });
    fireEvent.change(field, { target: { value: "markiert" } });
    (field as HTMLTextAreaElement).setSelectionRange(0, 4);
    expect(fireEvent.keyDown(window, { key: "c", ctrlKey: true })).toBe(true);
    (field as HTMLTextAreaElement).setSelectionRange(2, 2);
    expect(fireEvent.keyDown(window, { key: "C", ctrlKey: true })).toBe(false);
    await s.settle();
    expect(clipboard).toEqual(["Das ist **ein** Dialog."]);
    expect(screen.getByRole("button", { name: "Antwort kopiert" })).toHaveTextContent("Kopiert");
  });

  it("copies the previous answer while a follow-up streams, and nothing during a first ask", async () => {
    const s = setup();
    await s.settle();
    s.dispatch({ type: "captureStarted", captureId: 1, mode: "fullscreen" });
    s.dispatch({ type: "captured", captureId: 1 });
    expect(fireEvent.keyDown(window, { key: "c", ctrlKey: true })).toBe(true);
    await s.settle();
    s.send({ type: "done", text: "Erste", sources: [] });
    act(() => void s.flow.followUp("noch?"));
    await s.settle();
    s.followUps[0]!.send({ type: "started", requestId: 2, keySource: "keychain", model: "m" });
    expect(fireEvent.keyDown(window, { key: "c", ctrlKey: true })).toBe(false);
    await s.settle();
    expect(clipboard).toEqual(["Erste"]);
  });

  it("reports a failed copy as the controller's error", async () => {
    const s = setup();
    await answered(s);
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: async () => Promise.reject(new TypeError("verweigert")) } });
    fireEvent.click(screen.getByRole("button", { name: "Antwort kopieren" }));
    await s.settle();
    expect(screen.getByRole("alert")).toHaveTextContent("Antwort nicht kopiert: TypeError: verweigert");
  });

  it("leaves the writing mode on Escape and hides with the close button", async () => {
    const s = setup();
    await s.shortcut("overlay://interact");
    expect(s.controller.getSnapshot().interactive).toBe(true);
    fireEvent.keyDown(window, { key: "Escape" });
    await s.settle();
    expect(s.controller.getSnapshot().interactive).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Overlay schließen" }));
    await s.settle();
    expect(s.controller.getSnapshot().visible).toBe(false);
  });

  it("moves to a named corner and keeps an unknown one as a fault, once", async () => {
    const s = setup();
    await s.shortcut("overlay://corner", "bottomLeft");
    expect(s.view.container.querySelector("main")).toHaveAttribute("data-corner", "bottomLeft");
    await s.shortcut("overlay://corner", "mitte");
    await s.shortcut("overlay://corner", "mitte");
    expect(screen.getAllByRole("alert").map((alert) => alert.textContent)).toEqual(['Unbekannte Ecke im Kürzel-Ereignis: "mitte"']);
  });

  it.each([
    ["overlay://toggle", "Kürzel-Ereignis overlay://toggle nicht verbunden: Listener voll"],
    ["capture", "Aufnahme-Ereignisse nicht verbunden: Error: Ereignisse gesperrt"],
    ["interact", "Einstellungen nicht lesbar (Kürzel): settings.json nicht lesbar"],
    ["opacity", "Einstellungen nicht lesbar (Deckkraft): settings.json nicht lesbar"],
  ])("keeps a failed subscription of %s as a fault", async (failing, fault) => {
    const s = setup({ subscribeFails: failing });
    await s.settle();
    expect(screen.getAllByRole("alert").map((alert) => alert.textContent)).toEqual([fault]);
    expect(s.controller.getSnapshot().faults).toEqual([fault]);
  });

  const all = ["capture", "overlay://corner", "overlay://interact", "overlay://toggle"];
  it.each([
    ["the capture events come last", { late: "capture" }, all],
    ["a shortcut event comes last", { late: "overlay://toggle" }, all],
    ["one that comes last fails", { late: "overlay://corner", subscribeFails: "overlay://corner" }, all.filter((n) => n !== "overlay://corner")],
  ])("says it is ready once every event subscription came about or failed: %s", async (_case, options, inPlace) => {
    const s = setup(options);
    await s.settle();
    expect(s.readySigns).toEqual([]);
    await s.letLateOne();
    await s.settle();
    expect(s.readySigns).toEqual([inPlace]);
  });

  it("keeps a refused ready sign as a fault", async () => {
    const s = setup({ readyFails: true });
    await s.settle();
    const fault = "Ereignisse nicht freigegeben: Command plugin:event|ready not allowed by ACL";
    expect(screen.getAllByRole("alert").map((alert) => alert.textContent)).toEqual([fault]);
  });
});
