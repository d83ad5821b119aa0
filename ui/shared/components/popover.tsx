import type { ComponentProps } from "react";
import * as PopoverPrimitive from "@radix-ui/react-popover";
import { joinClassNames } from "../keys/class-names";

/**
 * A panel anchored to its trigger, drawn above the page (also above a dialog). Modal by default
 * here: while it is open, focus stays inside it, the rest of the page is inert, and a press
 * outside or Esc closes it (and only it) through `onOpenChange(false)`.
 */
export function Popover({ modal = true, ...props }: ComponentProps<typeof PopoverPrimitive.Root>) {
  return <PopoverPrimitive.Root modal={modal} {...props} />;
}

export function PopoverTrigger(props: ComponentProps<typeof PopoverPrimitive.Trigger>) {
  return <PopoverPrimitive.Trigger data-slot="popover-trigger" {...props} />;
}

export function PopoverContent({
  className,
  align = "start",
  sideOffset = 4,
  ...props
}: ComponentProps<typeof PopoverPrimitive.Content>) {
  return (
    <PopoverPrimitive.Portal>
      <PopoverPrimitive.Content
        data-slot="popover-content"
        align={align}
        sideOffset={sideOffset}
        className={joinClassNames(
          "z-50 origin-(--radix-popover-content-transform-origin) rounded-md border border-border bg-popover text-popover-foreground shadow-md outline-hidden",
          className,
        )}
        {...props}
      />
    </PopoverPrimitive.Portal>
  );
}
