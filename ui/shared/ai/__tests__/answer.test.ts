// @vitest-environment node
import { describe, expect, test } from "vitest";
import { idleAnswer, reduceAnswer, sendingAnswer, type AiMessage, type AnswerState } from "../answer";
import { base64FromDataUrl } from "../data-url";
import { isAiError, normalizeAiError } from "../errors";
import { sourceHost } from "../source-host";
import { filterAddress } from "../address-filter";

const started: AiMessage = { type: "started", requestId: 4, keySource: "keychain", model: "gpt-6.1-sol" };
const done: AiMessage = { type: "done", text: "Final", sources: [{ url: "https://a.example/x", title: null }] };
const failure: AiMessage = { type: "error", error: { kind: "network", message: "Keine Verbindung." } };

const run = (messages: AiMessage[], from: AnswerState = sendingAnswer) => messages.reduce(reduceAnswer, from);

describe("reduceAnswer", () => {
  test.each<[string, AnswerState, AiMessage[], AnswerState]>([
    [
      "started begins streaming with an empty text",
      sendingAnswer,
      [started],
      { status: "streaming", requestId: 4, keySource: "keychain", model: "gpt-6.1-sol", text: "", searching: false },
    ],
    [
      "deltas extend the text; web search flags leave it alone",
      sendingAnswer,
      [started, { type: "delta", text: "Hal" }, { type: "webSearch", searching: true }, { type: "delta", text: "lo" }],
      { status: "streaming", requestId: 4, keySource: "keychain", model: "gpt-6.1-sol", text: "Hallo", searching: true },
    ],
    [
      "searching goes back to false",
      sendingAnswer,
      [started, { type: "delta", text: "x" }, { type: "webSearch", searching: true }, { type: "webSearch", searching: false }],
      { status: "streaming", requestId: 4, keySource: "keychain", model: "gpt-6.1-sol", text: "x", searching: false },
    ],
    [
      "done replaces the streamed text and carries key source and model",
      sendingAnswer,
      [started, { type: "delta", text: "Something else" }, done],
      { status: "answered", text: "Final", sources: [{ url: "https://a.example/x", title: null }], keySource: "keychain", model: "gpt-6.1-sol" },
    ],
    ["done straight after sending has no key source and model", sendingAnswer, [done], { status: "answered", text: "Final", sources: done.sources }],
    [
      "an error keeps the streamed text",
      sendingAnswer,
      [started, { type: "delta", text: "Teil" }, failure],
      { status: "error", error: failure.error, text: "Teil" },
    ],
    ["an error after sending has an empty text", sendingAnswer, [failure], { status: "error", error: failure.error, text: "" }],
    ["cancelled keeps the text so far", sendingAnswer, [started, { type: "delta", text: "ab" }, { type: "cancelled" }], { status: "cancelled", text: "ab" }],
    ["cancelled from idle", idleAnswer, [{ type: "cancelled" }], { status: "cancelled", text: "" }],
    [
      "started after an error streams afresh",
      sendingAnswer,
      [started, { type: "delta", text: "old" }, failure, { ...started, requestId: 5 }],
      { status: "streaming", requestId: 5, keySource: "keychain", model: "gpt-6.1-sol", text: "", searching: false },
    ],
    ["an error after done keeps the answer's text", sendingAnswer, [done, failure], { status: "error", error: failure.error, text: "Final" }],
  ])("%s", (_name, from, messages, expected) => {
    expect(run(messages, from)).toEqual(expected);
  });

  test.each<[string, AnswerState, AiMessage[], string]>([
    ["delta after sending", sendingAnswer, [{ type: "delta", text: "x" }], "delta im Zustand sending"],
    ["delta while idle", idleAnswer, [{ type: "delta", text: "x" }], "delta im Zustand idle"],
    ["webSearch after done", sendingAnswer, [started, done, { type: "webSearch", searching: true }], "webSearch im Zustand answered"],
    ["delta after cancelled", sendingAnswer, [{ type: "cancelled" }, { type: "delta", text: "x" }], "delta im Zustand cancelled"],
    ["delta after an error", sendingAnswer, [failure, { type: "delta", text: "x" }], "delta im Zustand error"],
  ])("%s fails", (_name, from, messages, text) => {
    expect(() => run(messages, from)).toThrowError(new Error(text));
  });

  test("every step is a new object and the old state stays", () => {
    const streaming = reduceAnswer(sendingAnswer, started);
    const next = reduceAnswer(streaming, { type: "delta", text: "a" });
    expect(next).not.toBe(streaming);
    expect(streaming).toMatchObject({ text: "" });
  });
});

describe("normalizeAiError", () => {
  test.each<[string, unknown, unknown]>([
    ["an AI error stays", { kind: "network", message: "…" }, { kind: "network", message: "…" }],
    ["an unknown kind becomes api", { kind: "timeout", message: "zu langsam" }, { kind: "api", message: 'Interner Fehler beim KI-Aufruf: zu langsam' }],
    ["a text", "Befehl ai_ask nicht gefunden", { kind: "api", message: "Interner Fehler beim KI-Aufruf: Befehl ai_ask nicht gefunden" }],
    ["an error object", new TypeError("x is null"), { kind: "api", message: "Interner Fehler beim KI-Aufruf: TypeError: x is null" }],
    ["a kind without message", { kind: "network" }, { kind: "api", message: 'Interner Fehler beim KI-Aufruf: {"kind":"network"}' }],
    ["null", null, { kind: "api", message: "Interner Fehler beim KI-Aufruf: null" }],
  ])("%s", (_name, value, expected) => {
    expect(normalizeAiError(value)).toEqual(expected);
  });

  test("gives an AI error back as the same object", () => {
    const error = { kind: "missingKey", message: "Kein Schlüssel" };
    expect(normalizeAiError(error)).toBe(error);
    expect(isAiError({ kind: "api", message: 3 })).toBe(false);
  });
});

describe("base64FromDataUrl", () => {
  test.each([
    ["data:image/png;base64,iVBORw0KGgo=", "iVBORw0KGgo="],
    ["data:image/jpeg;base64,/9j/4AAQ", "/9j/4AAQ"],
    ["data:image/webp;base64,not even base64!", "not even base64!"],
  ])("%s gives its Base64 part", (url, base64) => {
    expect(base64FromDataUrl(url)).toBe(base64);
  });

  test.each([
    ["data:image/PNG;base64,iVBO", "data:image/PNG;base64,iVBO…"],
    ["data:image/png;base64,", "data:image/png;base64,…"],
    ["data:text/plain;base64,aGk=", "data:text/plain;base64,aGk=…"],
    ["data:image/svg+xml;base64,PHN2Zz4=", "data:image/svg+xml;base64,PHN2Zz4=…"],
    ["data:image/png;base64,iVBO\nRw0K", "data:image/png;base64,iVBO\nRw0K…"],
    [`data:image/png,${"A".repeat(60)}`, `data:image/png,${"A".repeat(25)}…`],
    [" data:image/png;base64,iVBO", " data:image/png;base64,iVBO…"],
  ])("refuses %j", (url, shown) => {
    expect(() => base64FromDataUrl(url)).toThrowError(new Error(`Keine Base64-Bild-URL: ${shown}`));
  });
});

test.each([
  ["https://www.example.com/a?b", "example.com"],
  ["http://docs.example.org:8080/x", "docs.example.org"],
  ["https://wwwexample.com/", "wwwexample.com"],
  ["not a url", "not a url"],
  ["/relative/path", "/relative/path"],
  ["mailto:someone@example.com", "mailto:someone@example.com"],
])("sourceHost(%j) is %j", (url, host) => {
  expect(sourceHost(url)).toBe(host);
});

test.each([
  ["https://example.com", "https://example.com"],
  ["HTTP://EXAMPLE.COM", "HTTP://EXAMPLE.COM"],
  ["mailto:a@b.c", "mailto:a@b.c"],
  ["xmpp:a@b.c", "xmpp:a@b.c"],
  ["ircs://irc.example", "ircs://irc.example"],
  ["/page:1", "/page:1"],
  ["?q=a:b", "?q=a:b"],
  ["#fn:1", "#fn:1"],
  ["relative", "relative"],
  ["javascript:alert(1)", ""],
  ["JavaScript:alert(1)", ""],
  ["vbscript:x", ""],
  ["data:text/html,<b>", ""],
  ["file:///etc/passwd", ""],
  ["ftp://example.com", ""],
])("filterAddress(%j) is %j", (address, kept) => {
  expect(filterAddress(address)).toBe(kept);
});
