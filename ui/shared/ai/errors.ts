// AI errors as the native side sends them, and turning any failure into one.
import { failureText } from "../failure-text";

export const aiErrorKinds = [
  "missingKey",
  "keychain",
  "unauthorized",
  "rateLimited",
  "quotaExceeded",
  "imageTooLarge",
  "network",
  "aborted",
  "invalidInput",
  "api",
] as const;
export type AiErrorKind = (typeof aiErrorKinds)[number];

export interface AiError {
  kind: AiErrorKind;
  /** A German sentence, shown unchanged. */
  message: string;
}

export function isAiError(value: unknown): value is AiError {
  if (typeof value !== "object" || value === null) return false;
  const { kind, message } = value as { kind?: unknown; message?: unknown };
  return typeof message === "string" && typeof kind === "string" && (aiErrorKinds as readonly string[]).includes(kind);
}

/** An `AiError` is given back unchanged; anything else becomes an internal `api` error. */
export function normalizeAiError(value: unknown): AiError {
  if (isAiError(value)) return value;
  return { kind: "api", message: `Interner Fehler beim KI-Aufruf: ${failureText(value)}` };
}
