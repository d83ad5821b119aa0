// Key sources and texts of the AI module.

export const keySources = ["environment", "keychain"] as const;
export type KeySource = (typeof keySources)[number];

/**
 * Where the key in effect comes from. On Linux the stored key lives in the
 * desktop's keyring (Secret Service), which German desktops call "Schlüsselbund".
 */
export const keySourceLabels: Readonly<Record<KeySource, string>> = Object.freeze({
  environment: "Umgebung",
  keychain: "Schlüsselbund",
});

/** Sent to every window after the key was stored or removed; payload {source: KeySource | null}. */
export const keyChangedEvent = "ai://key-changed";

export const searchingText = "Sucht im Web …";
