// The two asking commands of the overlay. Each answers null; the answer, and every failure
// after the arguments were read, arrive over the channel.
import { askOverChannel } from "../shared/ai";
import type { CaptureAskRequest, CaptureFollowUpRequest, MessageHandler } from "./types";

export function askCapture(request: CaptureAskRequest, onMessage: MessageHandler): Promise<void> {
  return askOverChannel("capture_ask", request, onMessage);
}

export function askFollowUp(request: CaptureFollowUpRequest, onMessage: MessageHandler): Promise<void> {
  return askOverChannel("capture_follow_up", request, onMessage);
}
