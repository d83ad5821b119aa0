// Schema of the settings document (version 3) and its validation with the
// problem texts shown to the user. Validation never throws: every problem
// becomes a `SettingsIssue`.
import { z } from "./zod";
import { canonicalAccelerator } from "./canonical-accelerator";
import {
  effortAllowsWebSearch,
  opacityRange,
  reasoningEfforts,
  shortcutKeys,
  shortcutLabels,
  type ShortcutKey,
} from "./tables";

/** One problem of a document; `path` joins the member path with "." ("" for the whole document). */
export interface SettingsIssue {
  path: string;
  message: string;
}

const emptyText = (label: string) => `${label} darf nicht leer sein.`;

const requiredText = (label: string) => z.string().check(z.trim(), z.minLength(1, { error: emptyText(label) }));

const opacity = (mode: "Lesemodus" | "Schreibmodus") =>
  z
    .number({ error: `Die Deckkraft im ${mode} muss eine Zahl sein.` })
    .check(
      z.int({ error: `Die Deckkraft im ${mode} muss eine ganze Prozentzahl sein.` }),
      z.gte(opacityRange.min, { error: `Die Deckkraft im ${mode} muss mindestens ${opacityRange.min} % sein.` }),
      z.lte(opacityRange.max, { error: `Die Deckkraft im ${mode} darf höchstens ${opacityRange.max} % sein.` }),
    );

/** The `overlay` group alone, with the same rules and texts as in the whole document. */
export const overlaySchema = z.object(
  {
    readOpacity: opacity("Lesemodus"),
    writeOpacity: opacity("Schreibmodus"),
  },
  { error: "Die Overlay-Einstellungen müssen ein Objekt sein." },
);

const aiSchema = z.object({
  model: requiredText("Das Modell"),
  reasoningEffort: z.enum(reasoningEfforts),
  webSearch: z.boolean({ error: "Die Websuche muss an oder aus sein." }),
});

const templateSchema = z.object({
  id: requiredText("Die Vorlagen-ID"),
  name: requiredText("Der Name der Vorlage"),
  instruction: requiredText("Die Instruktion der Vorlage"),
});

const shortcutsSchema = z.object(
  Object.fromEntries(shortcutKeys.map((key) => [key, requiredText("Das Kürzel")])) as Record<
    ShortcutKey,
    ReturnType<typeof requiredText>
  >,
);

const documentSchema = z.object({
  version: z.literal(3),
  ai: aiSchema,
  templates: z.array(templateSchema).check(z.minLength(1, { error: "Mindestens eine Vorlage ist nötig." })),
  activeTemplateId: z.string(),
  shortcuts: shortcutsSchema,
  overlay: overlaySchema,
});

/**
 * The whole document with its cross-field rules. zod runs the refinement only
 * when no member is missing, of the wrong type, outside its fixed values or a
 * fractional opacity; empty texts, an empty list and opacities out of bounds
 * do not stop it.
 */
export const settingsSchema = documentSchema.check(
  z.superRefine<Settings>((doc, ctx) => {
    if (doc.ai.webSearch && !effortAllowsWebSearch(doc.ai.reasoningEffort)) {
      ctx.addIssue({
        code: "custom",
        path: ["ai", "webSearch"],
        message: `Websuche geht nicht mit Denkaufwand „${doc.ai.reasoningEffort}“.`,
      });
    }

    const seenIds = new Set<string>();
    doc.templates.forEach((template, position) => {
      if (seenIds.has(template.id)) {
        ctx.addIssue({
          code: "custom",
          path: ["templates", position, "id"],
          message: `Die Vorlagen-ID „${template.id}" kommt doppelt vor.`,
        });
      }
      seenIds.add(template.id);
    });

    if (!doc.templates.some((template) => template.id === doc.activeTemplateId)) {
      ctx.addIssue({
        code: "custom",
        path: ["activeTemplateId"],
        message: `Die aktive Vorlage „${doc.activeTemplateId}" existiert nicht.`,
      });
    }

    // The key that most recently held each canonical form.
    const holder = new Map<string, ShortcutKey>();
    for (const key of shortcutKeys) {
      const canonical = canonicalAccelerator(doc.shortcuts[key]);
      const other = holder.get(canonical);
      if (other !== undefined) {
        ctx.addIssue({
          code: "custom",
          path: ["shortcuts", key],
          message: `${shortcutLabels[key]} hat dasselbe Kürzel wie ${shortcutLabels[other]}.`,
        });
      }
      holder.set(canonical, key);
    }
  }),
);

export type Settings = z.output<typeof documentSchema>;
export type AiSettings = Settings["ai"];
export type Template = Settings["templates"][number];
export type Shortcuts = Settings["shortcuts"];
export type OverlaySettings = Settings["overlay"];

export type Validation = { ok: true; settings: Settings } | { ok: false; issues: SettingsIssue[] };

/** The validator's problems as `SettingsIssue`s: path parts joined with ".", messages unchanged. */
export function toIssueList(issues: readonly z.core.$ZodIssue[]): SettingsIssue[] {
  return issues.map((issue) => ({
    path: issue.path.map((part) => String(part)).join("."),
    message: issue.message,
  }));
}

/**
 * Validates any value. The validated document is a new value: texts trimmed,
 * unknown members dropped, members in schema order.
 */
export function validateSettings(value: unknown): Validation {
  const result = settingsSchema.safeParse(value);
  return result.success
    ? { ok: true, settings: result.data }
    : { ok: false, issues: toIssueList(result.error.issues) };
}
