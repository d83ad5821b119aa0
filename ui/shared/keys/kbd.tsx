// Key caps: one key (`Kbd`) and a row of keys (`KbdCombo`).
import type { ComponentProps } from "react";
import { joinClassNames } from "./class-names";

export function Kbd({ className, ...props }: ComponentProps<"kbd">) {
  return (
    <kbd
      data-slot="kbd"
      className={joinClassNames(
        "keycap-surface inline-flex h-[18px] min-w-[18px] items-center justify-center rounded-[4px] px-1 font-sans text-[11px] leading-none font-medium text-foreground/85 select-none",
        className,
      )}
      {...props}
    />
  );
}

export function KbdCombo({ keys, className }: { keys: readonly string[]; className?: string }) {
  return (
    <span data-slot="kbd-combo" className={joinClassNames("inline-flex items-center gap-[2px]", className)}>
      {keys.map((key) => (
        <Kbd key={key}>{key}</Kbd>
      ))}
    </span>
  );
}
