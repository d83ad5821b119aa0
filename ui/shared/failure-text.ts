// How a page turns a failure into text.

function isErrorLike(value: unknown): value is { name: string; message: string } {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as { name?: unknown }).name === "string" &&
    typeof (value as { message?: unknown }).message === "string"
  );
}

/**
 * The text form of a failure: a rejection that is a text is the text itself;
 * an error object is its name, a colon, a blank and its message ("Error: …").
 * Any other value with a text `message` (an AI error object) gives that message;
 * anything else its JSON text.
 */
export function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (isErrorLike(failure)) return `${failure.name}: ${failure.message}`;
  return otherText(failure);
}

/**
 * The message of a failure: the text of a rejected operation, or the message
 * of an exception (without its name).
 */
export function failureMessage(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (isErrorLike(failure)) return failure.message;
  return otherText(failure);
}

function otherText(failure: unknown): string {
  if (typeof failure === "object" && failure !== null) {
    const message = (failure as { message?: unknown }).message;
    if (typeof message === "string") return message;
  }
  try {
    return JSON.stringify(failure) ?? String(failure);
  } catch {
    return String(failure);
  }
}
