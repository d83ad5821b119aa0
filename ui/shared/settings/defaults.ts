// The default settings document: the embedded defaults.json (the same bytes the
// native program embeds), validated when the page code loads. A defaults file
// that fails validation stops the page code here, so it never reaches a user.
import defaultsJson from "../../../config/defaults.json";
import legacyDefaultsJson from "./legacy-defaults.json";
import { settingsSchema, type Settings } from "./schema";

function deepFreeze<T>(value: T): T {
  if (typeof value === "object" && value !== null) {
    for (const member of Object.values(value)) deepFreeze(member);
    Object.freeze(value);
  }
  return value;
}

/** Read-only and shared by every reader. */
export const defaultSettings: Readonly<Settings> = deepFreeze(settingsSchema.parse(defaultsJson));

/** Defaults of the older schemas, read by the migrations alone. */
export const legacyDefaults = deepFreeze({
  fromVersion1: legacyDefaultsJson.fromVersion1,
  fromVersion2: legacyDefaultsJson.fromVersion2,
});

/** A mutable deep copy of a JSON value. */
export function cloneJson<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}
