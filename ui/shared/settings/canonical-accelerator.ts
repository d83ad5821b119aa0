// Canonical text of an accelerator, used to find two shortcuts on one combination.
// It compares texts, not keys: "Super+Shift+1" and "CommandOrControl+Shift+1" stay
// different here (the native side compares parsed keys, the probe asks it).

const aliases: Readonly<Record<string, string>> = {
  cmdorctrl: "commandorcontrol",
  cmdorcontrol: "commandorcontrol",
  commandorctrl: "commandorcontrol",
  ctrl: "control",
  cmd: "super",
  command: "super",
  option: "alt",
};

export function canonicalAccelerator(text: string): string {
  const parts = text.split("+").map((part) => {
    const lower = part.trim().toLowerCase();
    return aliases[lower] ?? lower;
  });
  const key = parts.pop() ?? "";
  const modifiers = parts.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return [...modifiers, key].join("+");
}
