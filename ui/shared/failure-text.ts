// How a page turns a failure into text.
import { failureText } from "./bridge";

export { failureText };

/**
 * The message of a failure: the text of a rejected operation, or the message
 * of an exception without its name; anything else in its text form.
 */
export function failureMessage(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return failureText(failure);
}
