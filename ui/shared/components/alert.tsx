import { CircleAlertIcon } from "lucide-react";
import { joinClassNames } from "../keys/class-names";

/** A failure shown to the user: a paragraph with the role alert. */
export function Alert({ text, className }: { text: string; className?: string }) {
  return (
    <p
      role="alert"
      data-slot="alert"
      className={joinClassNames(
        "flex items-start gap-2 rounded-md bg-tint-destructive px-3 py-2 text-[13px] break-words text-destructive",
        className,
      )}
    >
      <CircleAlertIcon aria-hidden="true" className="mt-0.5 size-4 shrink-0" />
      <span className="min-w-0">{text}</span>
    </p>
  );
}
