/**
 * The text form of a failure: a rejection that is a text stays as it is; an error object
 * becomes its name, a colon, a blank and its message ("Error: …"); an object with a `message`
 * text (an AI error) gives that message; anything else its JSON.
 */
export function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return `${failure.name}: ${failure.message}`;
  if (failure && typeof failure === "object" && typeof (failure as { message?: unknown }).message === "string") {
    return (failure as { message: string }).message;
  }
  try {
    return JSON.stringify(failure) ?? String(failure);
  } catch {
    return String(failure);
  }
}
