// The two asking commands of the overlay. Each answers null; the answer, and every failure
// after the arguments were read, arrive over the channel.
import { Channel, invoke } from "../shared/bridge";
import type { AiMessage } from "../shared/ai";
import type { CaptureAskRequest, CaptureFollowUpRequest, MessageHandler } from "./types";

const endsRequest = new Set<string>(["done", "error", "cancelled"]);

async function askOver(command: string, request: unknown, onMessage: MessageHandler): Promise<void> {
  const channel: Channel<AiMessage> = new Channel<AiMessage>((message) => {
    if (endsRequest.has(message?.type)) channel.close();
    onMessage(message);
  });
  try {
    await invoke(command, { request, onEvent: channel });
  } catch (failure) {
    // Rejected before the request began: nothing will come over the channel.
    channel.close();
    throw failure;
  }
}

export function askCapture(request: CaptureAskRequest, onMessage: MessageHandler): Promise<void> {
  return askOver("capture_ask", request, onMessage);
}

export function askFollowUp(request: CaptureFollowUpRequest, onMessage: MessageHandler): Promise<void> {
  return askOver("capture_follow_up", request, onMessage);
}
