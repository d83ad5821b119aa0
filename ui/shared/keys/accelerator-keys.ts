// Accelerator texts ("CommandOrControl+Shift+Space") as key-cap texts with
// German key names, or the macOS symbols on a Mac.

/** True when a web view's identification text names a Mac. Our Linux web view reports X11, so false here. */
export function isMac(userAgent: string = typeof navigator === "undefined" ? "" : navigator.userAgent): boolean {
  return userAgent.includes("Macintosh") || userAgent.includes("Mac OS X");
}

const names = (tokens: string[], name: string) => tokens.map((token) => [token, name] as const);

/** Key names off macOS, by lower-case token. */
export const keyNames: Readonly<Record<string, string>> = Object.freeze(
  Object.fromEntries([
    ...names(["commandorcontrol", "cmdorctrl", "cmdorcontrol", "commandorctrl"], "Strg"),
    ...names(["control", "ctrl"], "Strg"),
    ...names(["super", "meta", "cmd", "command"], "Win"),
    ...names(["shift"], "Umschalt"),
    ...names(["alt", "option"], "Alt"),
    ...names(["altgr"], "AltGr"),
    ...names(["space"], "Leertaste"),
    ...names(["enter", "return"], "Enter"),
    ...names(["escape", "esc"], "Esc"),
    ...names(["backspace"], "Rücktaste"),
    ...names(["delete"], "Entf"),
    ...names(["tab"], "Tab"),
  ]),
);

/** `keyNames` with the macOS symbols. */
export const macKeyNames: Readonly<Record<string, string>> = Object.freeze({
  ...keyNames,
  ...Object.fromEntries([
    ...names(["commandorcontrol", "cmdorctrl", "cmdorcontrol", "commandorctrl"], "⌘"),
    ...names(["control", "ctrl"], "⌃"),
    ...names(["super", "meta", "cmd", "command"], "⌘"),
    ...names(["shift"], "⇧"),
    ...names(["alt", "option"], "⌥"),
    ...names(["enter", "return"], "↩"),
  ]),
});

/** The key-cap texts of an accelerator, in the written order. */
export function acceleratorKeys(accelerator: string, mac: boolean = isMac()): string[] {
  const table = mac ? macKeyNames : keyNames;
  return accelerator
    .split("+")
    .map((part) => part.trim())
    .filter((part) => part !== "")
    .map((part) => {
      const lower = part.toLowerCase();
      if (Object.hasOwn(table, lower)) return table[lower] as string;
      const digit = /^digit([0-9])$/.exec(lower);
      if (digit) return digit[1] as string;
      const letter = /^key([a-z])$/.exec(lower);
      if (letter) return (letter[1] as string).toUpperCase();
      if (part.length === 1) return part.toUpperCase();
      return part;
    });
}
