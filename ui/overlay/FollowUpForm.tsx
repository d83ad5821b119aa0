// The follow-up form under the answer: one growing text field and a send button.
import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { ArrowUpIcon } from "lucide-react";
import { Button } from "../shared/components/button";
import { Textarea } from "../shared/components/textarea";
import { joinClassNames } from "../shared/keys";
import { answeredCount, followUpAllowed, followUpLimitText, followUpVisible, maxAnsweredQuestions } from "./follow-up";
import type { FlowState } from "./types";

export const notNowText = "Gerade nicht möglich: Antwort oder Aufnahme läuft noch.";

export interface FollowUpFormProps {
  state: FlowState;
  /** The writing mode is on. */
  interactive: boolean;
  /** Answers true when the question was sent. */
  onSend: (text: string) => boolean;
}

/** The parent gives it the shown capture's id as key, so a typed question never outlives its capture. */
export function FollowUpForm({ state, interactive, onSend }: FollowUpFormProps) {
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLTextAreaElement | null>(null);
  const visible = followUpVisible(state);
  const limited = answeredCount(state) >= maxAnsweredQuestions;
  const allowed = followUpAllowed(state);
  const showsField = visible && !limited;

  // The writing mode exists to type a question: the field takes the focus.
  useEffect(() => {
    if (interactive && showsField) field.current?.focus();
  }, [interactive, showsField]);

  if (!visible) return null;
  if (limited) return <p className="text-hud-muted text-xs">{followUpLimitText}</p>;

  const send = () => {
    if (text.trim() === "") return;
    if (onSend(text)) {
      setText("");
      setBusy(false);
    } else {
      setBusy(true);
    }
  };
  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    send();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    send();
  };

  return (
    <form aria-label="Rückfrage stellen" onSubmit={onSubmit} className="flex flex-col gap-1">
      <div
        className={joinClassNames(
          "border-input bg-card focus-within:border-info/60 flex items-end gap-1 rounded-lg border p-1 transition-[border-color,opacity]",
          !interactive && "opacity-60",
        )}
      >
        <Textarea
          ref={field}
          rows={1}
          aria-label="Rückfrage"
          placeholder="Rückfrage …"
          value={text}
          onChange={(event) => {
            setText(event.target.value);
            setBusy(false);
          }}
          onKeyDown={onKeyDown}
          className="max-h-24 min-h-7 resize-none overflow-y-auto border-0 bg-transparent px-2 py-1 text-[13px] shadow-none focus-visible:ring-0"
        />
        <Button
          type="submit"
          variant="ghost"
          size="icon-sm"
          aria-label="Rückfrage senden"
          disabled={!allowed || text.trim() === ""}
          className="size-7"
        >
          <ArrowUpIcon aria-hidden="true" />
        </Button>
      </div>
      {busy && !allowed && (
        <p role="status" className="text-hud-muted text-xs">
          {notNowText}
        </p>
      )}
    </form>
  );
}
