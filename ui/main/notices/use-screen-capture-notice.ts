// A notice when the system does not allow screen recording (a snapshot from the page's start).
import { invoke } from "../../shared/bridge";
import { failureText } from "../../shared/failure-text";
import { useOnceNotice } from "./use-once-notice";

/** The notice for an answer of `screen_capture_access`, or none. */
export function screenCaptureNotice(answer: unknown): string | null {
  if (answer !== null && typeof answer === "object" && "status" in answer) {
    const { status, message } = answer as { status: unknown; message?: unknown };
    if (status === "granted" || status === "notRequired") return null;
    if (status === "denied" && typeof message === "string") return message;
  }
  return `Berechtigung für Bildschirmaufnahmen: unerwartete Antwort ${JSON.stringify(answer)}`;
}

export async function checkScreenCapture(): Promise<string | null> {
  try {
    return screenCaptureNotice(await invoke("screen_capture_access"));
  } catch (failure) {
    return `Berechtigung für Bildschirmaufnahmen nicht prüfbar: ${failureText(failure)}`;
  }
}

export function useScreenCaptureNotice(): string | null {
  return useOnceNotice(checkScreenCapture);
}
