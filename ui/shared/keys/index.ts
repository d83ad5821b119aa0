// Key names and key caps. The selection page imports `./kbd` directly: it
// holds no settings code, so it must not pull in the accelerator texts.
export { acceleratorKeys, isMac, keyNames, macKeyNames } from "./accelerator-keys";
export { joinClassNames, type ClassValue } from "./class-names";
export { Kbd, KbdCombo } from "./kbd";
