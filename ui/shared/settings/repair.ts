// Turning an invalid stored document into a valid one by resetting only the
// members its problems name. Throws when no valid document comes out within
// the pass limit, and for a document of a newer schema.
import { canonicalAccelerator } from "./canonical-accelerator";
import { cloneJson, defaultSettings } from "./defaults";
import { migrateSettings, readStoredSettings } from "./migrations";
import { validateSettings, type Settings, type SettingsIssue } from "./schema";
import { isPlainObject, shortcutKeys, type ShortcutKey } from "./tables";

/** Top-level members of the defaults plus the shortcut keys: at most this many passes after the first. */
const lastPass = Object.keys(defaultSettings).length + shortcutKeys.length;

const isShortcutKey = (text: string | undefined): text is ShortcutKey =>
  (shortcutKeys as readonly string[]).includes(text ?? "");

export function repairSettings(value: unknown, issues: readonly SettingsIssue[], pass = 0): Settings {
  if (pass > lastPass) {
    const remaining = issues.map(({ path, message }) => ({ path, message }));
    throw new Error(`Einstellungen nicht reparierbar: ${JSON.stringify(remaining)}`);
  }
  const read = readStoredSettings(value);
  if (!read.ok && read.newerVersion) {
    throw new Error(read.issues[0]?.message ?? "Einstellungen einer neueren Version");
  }

  const base = migrateSettings(isPlainObject(value) ? value : {}).raw;
  const paths = issues.map((issue) => issue.path.split("."));
  const firstParts = [...new Set(paths.map((parts) => parts[0] ?? ""))];
  if (firstParts.includes("")) return defaultSettings;

  const namedShortcuts = [
    ...new Set(paths.filter((parts) => parts[0] === "shortcuts" && isShortcutKey(parts[1])).map((parts) => parts[1] as ShortcutKey)),
  ];

  const result: Record<string, unknown> = { ...base };
  const defaults = defaultSettings as unknown as Record<string, unknown>;
  for (const part of firstParts) {
    if (part === "shortcuts" && namedShortcuts.length > 0 && isPlainObject(base.shortcuts)) {
      const shortcuts = { ...base.shortcuts };
      for (const key of namedShortcuts) shortcuts[key] = defaultSettings.shortcuts[key];
      result.shortcuts = shortcuts;
    } else if (Object.hasOwn(defaults, part)) {
      result[part] = cloneJson(defaults[part]);
    }
  }

  // Problems inside single templates drop those templates instead of resetting the list.
  const positions = new Set(
    paths.filter((parts) => parts[0] === "templates" && parts.length > 1).map((parts) => Number(parts[1])),
  );
  if (positions.size > 0 && Array.isArray(base.templates)) {
    const kept = base.templates.filter((_, position) => !positions.has(position));
    result.templates = kept.length > 0 ? kept : cloneJson(defaultSettings.templates);
  }

  if (Array.isArray(result.templates)) {
    const ids = result.templates
      .filter((template): template is Record<string, unknown> => isPlainObject(template) && typeof template.id === "string")
      .map((template) => template.id as string);
    const first = ids[0];
    if (first !== undefined && first !== "" && !ids.includes(String(result.activeTemplateId))) {
      result.activeTemplateId = first;
    }
  }

  let validation = validateSettings(result);
  if (!validation.ok && isPlainObject(result.shortcuts)) {
    const failing = validation.issues;
    const stillFailing = namedShortcuts.filter((key) => failing.some((issue) => issue.path === `shortcuts.${key}`));
    if (stillFailing.length > 0) {
      // Resetting a key did not help: another key holds its default, so that one gets its own default.
      const shortcuts = { ...result.shortcuts };
      for (const key of stillFailing) {
        const taken = canonicalAccelerator(defaultSettings.shortcuts[key]);
        for (const other of shortcutKeys) {
          const text = shortcuts[other];
          if (other !== key && typeof text === "string" && canonicalAccelerator(text) === taken) {
            shortcuts[other] = defaultSettings.shortcuts[other];
          }
        }
      }
      result.shortcuts = shortcuts;
      validation = validateSettings(result);
    }
  }

  return validation.ok ? validation.settings : repairSettings(result, validation.issues, pass + 1);
}
