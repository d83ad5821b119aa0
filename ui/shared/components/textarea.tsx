import { useCallback, useLayoutEffect, useRef, type ComponentProps, type InputEvent, type Ref } from "react";
import { joinClassNames } from "../keys/class-names";

/** Whether the engine sizes a text area to its content by itself (WebKitGTK 2.50 does not). */
const sizesItself = (): boolean =>
  typeof CSS !== "undefined" && typeof CSS.supports === "function" && CSS.supports("field-sizing", "content");

function assignRef<T>(ref: Ref<T> | undefined, value: T | null) {
  if (typeof ref === "function") ref(value);
  else if (ref) (ref as { current: T | null }).current = value;
}

/** Grows with its content, at least 4 rem high. */
export function Textarea({ className, ref, onInput, ...props }: ComponentProps<"textarea">) {
  const element = useRef<HTMLTextAreaElement | null>(null);

  const fit = useCallback(() => {
    const area = element.current;
    if (!area || sizesItself()) return;
    area.style.height = "auto";
    const borders = area.offsetHeight - area.clientHeight;
    area.style.height = `${area.scrollHeight + borders}px`;
  }, []);

  useLayoutEffect(fit, [fit, props.value]);

  const setRef = useCallback(
    (area: HTMLTextAreaElement | null) => {
      element.current = area;
      assignRef(ref, area);
    },
    [ref],
  );

  return (
    <textarea
      ref={setRef}
      data-slot="textarea"
      onInput={(event: InputEvent<HTMLTextAreaElement>) => {
        fit();
        onInput?.(event);
      }}
      className={joinClassNames(
        "field-sizing-content flex min-h-16 w-full rounded-md border border-input bg-input/30 px-3 py-2 text-sm outline-none placeholder:text-muted-foreground focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:cursor-not-allowed disabled:opacity-50 aria-invalid:border-destructive aria-invalid:ring-destructive/40",
        className,
      )}
      {...props}
    />
  );
}
