// Carrying stored documents of schema versions 0, 1 and 2 to version 3, and
// interpreting a value read from the store. All pure computation on values.
//
// The rule behind the migrations: a member that still holds the default of an
// older schema was never chosen by the user, so it gets the current default;
// every other value stays as stored.
import { cloneJson, defaultSettings, legacyDefaults } from "./defaults";
import { validateSettings, type Settings, type SettingsIssue } from "./schema";
import { effortAllowsWebSearch, isPlainObject } from "./tables";

export const currentSchemaVersion = 3;

type Doc = Record<string, unknown>;

/** A migrated document (not yet validated) and the member paths a migration changed, in order. */
export interface MigrationResult {
  raw: Doc;
  migrated: string[];
}

export type ReadResult =
  | { ok: true; settings: Settings; fresh: boolean; migrated: string[] }
  | { ok: false; newerVersion: boolean; issues: SettingsIssue[] };

/** The document's version: a whole number of 0 or more (0 without the member), else null. */
export function readSchemaVersion(doc: Doc): number | null {
  const version = Object.hasOwn(doc, "version") ? doc.version : 0;
  return typeof version === "number" && Number.isInteger(version) && version >= 0 ? version : null;
}

/** Version 1 kept one opacity; it becomes the reading and the writing opacity. */
export function migrateFromVersion1(doc: Doc): MigrationResult {
  const overlay = doc.overlay;
  if (!isPlainObject(overlay) || !Object.hasOwn(overlay, "opacity")) {
    return { raw: doc, migrated: [] };
  }
  const { opacity, ...rest } = overlay;
  const next: Doc = { ...rest };
  // The old default 75 adds nothing: the fill step gives the new defaults.
  if (opacity !== legacyDefaults.fromVersion1.overlay.opacity) {
    if (!Object.hasOwn(next, "readOpacity")) next.readOpacity = opacity;
    if (!Object.hasOwn(next, "writeOpacity")) next.writeOpacity = opacity;
  }
  return { raw: { ...doc, overlay: next }, migrated: ["overlay.opacity"] };
}

/** Version 2: the old default model pair, web search for efforts that refuse it, the old default instruction. */
export function migrateFromVersion2(doc: Doc): MigrationResult {
  const migrated: string[] = [];
  const raw: Doc = { ...doc };
  const old = legacyDefaults.fromVersion2;

  if (isPlainObject(doc.ai)) {
    const ai: Doc = { ...doc.ai };
    if (ai.model === old.ai.model && ai.reasoningEffort === old.ai.reasoningEffort) {
      ai.model = defaultSettings.ai.model;
      ai.reasoningEffort = defaultSettings.ai.reasoningEffort;
      migrated.push("ai.model", "ai.reasoningEffort");
    }
    // Without this the fill step would give web search on, which such an effort refuses.
    if (
      !Object.hasOwn(ai, "webSearch") &&
      typeof ai.reasoningEffort === "string" &&
      !effortAllowsWebSearch(ai.reasoningEffort)
    ) {
      ai.webSearch = false;
      migrated.push("ai.webSearch");
    }
    raw.ai = ai;
  }

  if (Array.isArray(doc.templates)) {
    const defaultTemplate = defaultSettings.templates[0];
    if (defaultTemplate === undefined) throw new Error("defaults.json has no template");
    raw.templates = doc.templates.map((template: unknown, position) => {
      if (isPlainObject(template) && template.instruction === old.instruction) {
        migrated.push(`templates.${position}.instruction`);
        return { ...template, instruction: defaultTemplate.instruction };
      }
      return template;
    });
  }

  return { raw, migrated };
}

/** Completes a document from the defaults: stored members win, the three groups member by member. */
export function fillFromDefaults(doc: Doc): Doc {
  const filled: Doc = { ...cloneJson(defaultSettings), ...doc };
  for (const group of ["ai", "shortcuts", "overlay"] as const) {
    const stored = doc[group];
    if (isPlainObject(stored)) filled[group] = { ...cloneJson(defaultSettings[group]), ...stored };
  }
  return filled;
}

/** Any document object to version 3, filled from the defaults. */
export function migrateSettings(doc: Doc): MigrationResult {
  const version = readSchemaVersion(doc) ?? currentSchemaVersion;
  let raw = doc;
  const migrated: string[] = [];
  if (version < 2) {
    const step = migrateFromVersion1(raw);
    raw = step.raw;
    migrated.push(...step.migrated);
  }
  if (version < 3) {
    const step = migrateFromVersion2(raw);
    raw = step.raw;
    migrated.push(...step.migrated);
  }
  return { raw: fillFromDefaults({ ...raw, version: currentSchemaVersion }), migrated };
}

/** Interprets the value read from the store (`undefined`: nothing stored). */
export function readStoredSettings(value?: unknown): ReadResult {
  if (value === undefined) {
    return { ok: true, settings: defaultSettings, fresh: true, migrated: [] };
  }
  if (!isPlainObject(value)) {
    return {
      ok: false,
      newerVersion: false,
      issues: [{ path: "", message: "Die gespeicherten Einstellungen sind kein Objekt." }],
    };
  }
  const version = readSchemaVersion(value);
  if (version === null) {
    return {
      ok: false,
      newerVersion: false,
      issues: [{ path: "version", message: `Ungültige Schema-Version: ${JSON.stringify(value.version)}` }],
    };
  }
  if (version > currentSchemaVersion) {
    return {
      ok: false,
      newerVersion: true,
      issues: [
        {
          path: "version",
          message: `Die Einstellungen stammen von einer neueren Version der App (Schema ${version}, diese App kennt ${currentSchemaVersion}). Sie werden nicht verändert.`,
        },
      ],
    };
  }
  const { raw, migrated } = migrateSettings(value);
  const validation = validateSettings(raw);
  return validation.ok
    ? { ok: true, settings: validation.settings, fresh: false, migrated }
    : { ok: false, newerVersion: false, issues: validation.issues };
}
