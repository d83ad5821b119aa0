// Thin calls of the six AI commands; every rejection passes through unchanged
// (the key and model commands reject with an `AiError`).
import { Channel, invoke } from "../bridge";
import type { AiMessage } from "./answer";
import type { KeySource } from "./constants";

/** The argument object of `ai_ask`. */
export interface AskRequest {
  model: string;
  reasoningEffort: string;
  instructions: string;
  webSearch: boolean;
  text?: string;
  /** Bare standard Base64 of a PNG, JPEG or WebP picture, without a data-URL prefix. */
  imageBase64?: string;
}

export interface SelectableModel {
  id: string;
  created: number;
  snapshot: boolean;
}

const endsRequest = new Set<string>(["done", "error", "cancelled"]);

/**
 * Sends an asking command with a fresh channel as its `onEvent`; resolves once the command has
 * answered. The answer arrives over the channel, which is closed after the request's last
 * message, or at once when the command is refused (then nothing comes over it).
 */
export async function askOverChannel(
  command: string,
  request: unknown,
  onMessage: (message: AiMessage) => void,
): Promise<void> {
  const channel: Channel<AiMessage> = new Channel<AiMessage>((message) => {
    if (endsRequest.has(message?.type)) channel.close();
    onMessage(message);
  });
  try {
    await invoke(command, { request, onEvent: channel });
  } catch (failure) {
    channel.close();
    throw failure;
  }
}

/** Starts a request; the answer arrives over a channel of its own (see `askOverChannel`). */
export function askAi(request: AskRequest, onMessage: (message: AiMessage) => void): Promise<void> {
  return askOverChannel("ai_ask", request, onMessage);
}

/** True when the running request had this id and was told to stop. */
export function cancelAi(requestId: number): Promise<boolean> {
  return invoke<boolean>("ai_cancel", { requestId });
}

export function readKeySource(): Promise<KeySource> {
  return invoke<KeySource>("ai_key_source");
}

/** Stores the key; "ai://key-changed" and `readKeySource` tell the key in effect afterwards. */
export async function setAiKey(secret: string): Promise<void> {
  await invoke("ai_set_key", { secret });
}

export async function deleteAiKey(): Promise<void> {
  await invoke("ai_delete_key");
}

export function listAiModels(): Promise<SelectableModel[]> {
  return invoke<SelectableModel[]>("ai_list_models");
}
