import "../../../shared/test-support/slow-machine";
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { FakeNative, type Answer } from "../../../test/support/fakeNative";
import type { AiMessage, AnswerState } from "../../../shared/ai";
import { ConnectionTest, type ConnectionTestRequest } from "../ConnectionTest";
import { reduceSafely, toErrorState } from "../connection-state";
import { testPictureBase64 } from "../test-picture";

const request: ConnectionTestRequest = {
  model: "gpt-6.1-sol",
  reasoningEffort: "low",
  instructions: "Beantworte die Frage im Bild.",
  webSearch: true,
};

let native: FakeNative;
/** The channel of each `ai_ask`, in order. */
let channels: number[];

function started(requestId: number): AiMessage {
  return { type: "started", requestId, keySource: "keychain", model: request.model };
}

function send(test: number, ...messages: AiMessage[]) {
  act(() => {
    for (const message of messages) native.deliver(channels[test]!, message);
  });
}

async function startTest() {
  await userEvent.setup().click(screen.getByRole("button", { name: "Verbindung testen" }));
  await waitFor(() => expect(channels.length).toBeGreaterThan(0));
}

const answerRegion = () => screen.queryByRole("region", { name: "Antwort" });

beforeEach(() => {
  native = new FakeNative();
  channels = [];
  native.on("ai_ask", (call) => {
    channels.push(Number(String(call.args.onEvent).replace("__CHANNEL__:", "")));
    return { value: null };
  });
  native.on("ai_cancel", { value: true });
});

afterEach(() => {
  cleanup();
  native.dispose();
});

describe("the test picture", () => {
  test("is a 640 × 160 RGB PNG of 4546 bytes, sent as 6064 Base64 characters", () => {
    expect(testPictureBase64).toHaveLength(6064);
    const bytes = Uint8Array.from(atob(testPictureBase64), (c) => c.charCodeAt(0));
    expect(bytes).toHaveLength(4546);
    expect(Array.from(bytes.slice(0, 8))).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const header = new DataView(bytes.buffer, 16, 13);
    expect([header.getUint32(0), header.getUint32(4)]).toEqual([640, 160]);
    // bit depth 8, colour type 2 (RGB), compression 0, filter 0, not interlaced
    expect(Array.from(bytes.slice(24, 29))).toEqual([8, 2, 0, 0, 0]);
  });

  test("goes with the form's values on every test, without a question text", async () => {
    render(<ConnectionTest request={request} />);
    await startTest();
    send(0, { type: "error", error: { kind: "network", message: "Keine Verbindung zu OpenAI." } });
    await startTest();
    await waitFor(() => expect(native.callsOf("ai_ask")).toHaveLength(2));
    for (const call of native.callsOf("ai_ask")) {
      expect(call.args.request).toEqual({ ...request, imageBase64: testPictureBase64 });
    }
  });
});

describe("a test", () => {
  test("streams the answer, shows the web search while it runs and the sources after done", async () => {
    render(<ConnectionTest request={request} />);
    await startTest();
    expect(screen.getByRole("button", { name: "Verbindung testen" })).toBeDisabled();
    expect(answerRegion()).toBeNull();
    send(0, started(7), { type: "webSearch", searching: true });
    expect(answerRegion()).toHaveTextContent("Sucht im Web …");
    expect(answerRegion()).toHaveAttribute("aria-live", "polite");
    send(0, { type: "webSearch", searching: false }, { type: "delta", text: "Das sind " });
    expect(answerRegion()).not.toHaveTextContent("Sucht im Web …");
    // More text is drawn at the next frame.
    await waitFor(() => expect(answerRegion()).toHaveTextContent("Das sind"));
    send(0, {
      type: "done",
      text: "Das sind **42**, siehe [Rechner](https://rechner.example/).",
      sources: [{ url: "https://rechner.example/", title: "Rechner" }],
    });
    expect(answerRegion()).toHaveTextContent("Das sind 42, siehe Rechner.");
    expect(screen.getByRole("region", { name: "Quellen" })).toBeInTheDocument();
    expect(screen.getByRole("listitem")).toHaveTextContent("1.Rechner· rechner.example");
    expect(screen.getByRole("button", { name: "Verbindung testen" })).toBeEnabled();
  });

  test("\"Abbrechen\" asks to stop; only the native cancelled message ends the test", async () => {
    render(<ConnectionTest request={request} />);
    await startTest();
    send(0, started(12), { type: "delta", text: "Teil" });
    await userEvent.setup().click(screen.getByRole("button", { name: "Abbrechen" }));
    await waitFor(() => expect(native.callsOf("ai_cancel")).toHaveLength(1));
    expect(native.callsOf("ai_cancel")[0]!.args).toEqual({ requestId: 12 });
    await waitFor(() => expect(answerRegion()).toHaveTextContent("Teil"));
    send(0, { type: "cancelled" });
    expect(screen.getByRole("status")).toHaveTextContent("Test abgebrochen.");
    expect(screen.queryByText("Teil")).toBeNull();
  });

  test.each<[string, () => void, string]>([
    [
      "an error message before the request began",
      () => send(0, { type: "error", error: { kind: "missingKey", message: "Kein OpenAI-API-Schlüssel hinterlegt. Bitte in den Einstellungen eingeben." } }),
      "Kein OpenAI-API-Schlüssel hinterlegt. Bitte in den Einstellungen eingeben.",
    ],
    [
      "an error after some text",
      () => send(0, started(3), { type: "delta", text: "angefangen" }, { type: "error", error: { kind: "rateLimited", message: "Zu viele Anfragen." } }),
      "Zu viele Anfragen.",
    ],
    [
      "a stream message that does not fit the state",
      () => send(0, { type: "delta", text: "zu früh" }),
      "Interner Ablauffehler: Error: delta im Zustand sending",
    ],
  ])("%s shows the message alone", async (_name, happen, message) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<ConnectionTest request={request} />);
    await startTest();
    happen();
    expect(screen.getByRole("alert")).toHaveTextContent(message);
    expect(answerRegion()).toBeNull();
    expect(screen.queryByText("angefangen")).toBeNull();
    if (message.startsWith("Interner Ablauffehler")) {
      expect(logged).toHaveBeenCalledWith("KI-Ereignis passt nicht zum Zustand", expect.any(Error));
    }
  });

  test("a refused ai_ask call becomes an internal error", async () => {
    native.on("ai_ask", { reject: "invalid args `request` for command `ai_ask`" });
    render(<ConnectionTest request={request} />);
    await userEvent.setup().click(screen.getByRole("button", { name: "Verbindung testen" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Interner Fehler beim KI-Aufruf: invalid args `request` for command `ai_ask`",
    );
  });

  test("a refused ai_cancel call becomes an error", async () => {
    // Leaving afterwards tries once more to stop the request, and only logs.
    vi.spyOn(console, "error").mockImplementation(() => {});
    native.on("ai_cancel", { reject: "Command ai_cancel not allowed by ACL", status: 403 });
    render(<ConnectionTest request={request} />);
    await startTest();
    send(0, started(5));
    await userEvent.setup().click(screen.getByRole("button", { name: "Abbrechen" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Interner Fehler beim KI-Aufruf: Command ai_cancel not allowed by ACL");
  });

  test("messages of an older test are ignored", async () => {
    let refuse = true;
    native.on("ai_ask", (call) => {
      channels.push(Number(String(call.args.onEvent).replace("__CHANNEL__:", "")));
      const answer: Answer = refuse ? { reject: "vorübergehend nicht erreichbar" } : { value: null };
      refuse = false;
      return answer;
    });
    render(<ConnectionTest request={request} />);
    await startTest();
    await screen.findByRole("alert");
    await startTest();
    await waitFor(() => expect(channels).toHaveLength(2));
    send(0, started(1), { type: "delta", text: "alt" });
    expect(answerRegion()).toBeNull();
    send(1, started(2), { type: "delta", text: "neu" });
    await waitFor(() => expect(answerRegion()).toHaveTextContent("neu"));
    expect(answerRegion()).not.toHaveTextContent("alt");
  });
});

describe("leaving the page", () => {
  test("stops the running request; a failure to stop is only logged", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    native.on("ai_cancel", { reject: "weg" });
    const { unmount } = render(<ConnectionTest request={request} />);
    await startTest();
    send(0, started(21), { type: "delta", text: "…" });
    unmount();
    await waitFor(() => expect(logged).toHaveBeenCalledWith("KI-Aufruf beim Schließen nicht abgebrochen", "weg"));
    expect(native.callsOf("ai_cancel").map((call) => call.args)).toEqual([{ requestId: 21 }]);
  });

  test("a test whose started message comes after the dialog closed is cancelled at once", async () => {
    const { unmount } = render(<ConnectionTest request={request} />);
    await startTest();
    unmount();
    expect(native.callsOf("ai_cancel")).toEqual([]);
    act(() => native.deliver(channels[0]!, started(30)));
    await waitFor(() => expect(native.callsOf("ai_cancel").map((call) => call.args)).toEqual([{ requestId: 30 }]));
  });

  test("coming back shows the idle section", async () => {
    const { unmount } = render(<ConnectionTest request={request} />);
    await startTest();
    send(0, started(4), { type: "delta", text: "läuft" });
    unmount();
    render(<ConnectionTest request={request} />);
    expect(screen.getByRole("button", { name: "Verbindung testen" })).toBeEnabled();
    expect(answerRegion()).toBeNull();
  });
});

test.each<[string, AnswerState, AiMessage, AnswerState]>([
  [
    "keeps the text of the state it was given",
    { status: "answered", text: "fertig", sources: [] },
    { type: "webSearch", searching: true },
    { status: "error", error: { kind: "api", message: "Interner Ablauffehler: Error: webSearch im Zustand answered" }, text: "fertig" },
  ],
  [
    "passes fitting messages to the answer state",
    { status: "sending" },
    started(9),
    { status: "streaming", requestId: 9, keySource: "keychain", model: request.model, text: "", searching: false },
  ],
])("reduceSafely %s", (_name, state, message, next) => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  expect(reduceSafely(state, message)).toEqual(next);
});

test("toErrorState keeps an AI error and wraps anything else", () => {
  const network = { kind: "network", message: "Keine Verbindung zu OpenAI." } as const;
  expect(toErrorState(network)).toEqual({ status: "error", error: network, text: "" });
  expect(toErrorState(new TypeError("kaputt"))).toEqual({
    status: "error",
    error: { kind: "api", message: "Interner Fehler beim KI-Aufruf: TypeError: kaputt" },
    text: "",
  });
});
