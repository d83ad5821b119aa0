import "../../test-support/slow-machine";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { FakeNative } from "../../../test/support/fakeNative";
import type { AiMessage } from "../answer";
import { askAi, cancelAi, deleteAiKey, listAiModels, readKeySource, setAiKey } from "../commands";

let native: FakeNative;

beforeEach(() => {
  native = new FakeNative();
});

afterEach(() => native.dispose());

describe("askAi", () => {
  test("passes the request with a channel and hands every message on until the request ends", async () => {
    const messages: AiMessage[] = [];
    native.on("ai_ask", (call) => {
      const id = Number(String(call.args.onEvent).replace("__CHANNEL__:", ""));
      native.deliver(id, { type: "started", requestId: 1, keySource: "environment", model: "m" });
      native.deliver(id, { type: "delta", text: "Hallo" });
      native.deliver(id, { type: "done", text: "Hallo", sources: [] });
      native.deliver(id, { type: "delta", text: "zu spät" });
      return { value: null };
    });
    const request = { model: "m", reasoningEffort: "low", instructions: "Sag hallo", webSearch: false, imageBase64: "iVBO" };
    await expect(askAi(request, (message) => messages.push(message))).resolves.toBeUndefined();
    expect(native.callsOf("ai_ask")[0]!.args).toEqual({ request, onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/) });
    expect(messages.map((message) => message.type)).toEqual(["started", "delta", "done"]);
    expect(native.callbacks.size).toBe(0);
  });

  test("a rejection passes through unchanged", async () => {
    native.on("ai_ask", { reject: "missing key `request` for command ai_ask" });
    await expect(askAi({ model: "m", reasoningEffort: "low", instructions: "", webSearch: false }, () => {})).rejects.toBe(
      "missing key `request` for command ai_ask",
    );
  });
});

test("the key and model commands pass answers and AI errors through", async () => {
  const missing = { kind: "missingKey", message: "Kein OpenAI-API-Schlüssel hinterlegt. Bitte in den Einstellungen eingeben." };
  native
    .on("ai_cancel", { value: true })
    .on("ai_key_source", { reject: missing })
    .on("ai_set_key", { value: null })
    .on("ai_delete_key", { value: null })
    .on("ai_list_models", { value: [{ id: "gpt-6.1-sol", created: 5, snapshot: false }] });

  await expect(cancelAi(9)).resolves.toBe(true);
  await expect(readKeySource()).rejects.toEqual(missing);
  await expect(setAiKey("sk-test")).resolves.toBeUndefined();
  await expect(deleteAiKey()).resolves.toBeUndefined();
  await expect(listAiModels()).resolves.toEqual([{ id: "gpt-6.1-sol", created: 5, snapshot: false }]);
  expect(native.calls.map((call) => [call.name, call.args])).toEqual([
    ["ai_cancel", { requestId: 9 }],
    ["ai_key_source", {}],
    ["ai_set_key", { secret: "sk-test" }],
    ["ai_delete_key", {}],
    ["ai_list_models", {}],
  ]);
});
