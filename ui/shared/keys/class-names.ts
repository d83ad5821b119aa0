// Joining class names; of two utility classes that set the same style
// property only the later one stays, so a caller's class name (passed last)
// wins over a component's own classes.
import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

export type { ClassValue };

export function joinClassNames(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}
