// The Vorlagen tab: the draft's templates, the active one, and adding, renaming and deleting.
import { PlusIcon, Trash2Icon } from "lucide-react";
import { Button } from "../../shared/components/button";
import { Input } from "../../shared/components/input";
import { Label } from "../../shared/components/label";
import { Textarea } from "../../shared/components/textarea";
import type { Settings, Template } from "../../shared/settings";
import { newTemplateId } from "./template-id";

export type TemplatesChange = Settings | Pick<Settings, "templates" | "activeTemplateId">;

export interface TemplatesTabProps {
  draft: Settings;
  onChange: (change: TemplatesChange) => void;
}

export function TemplatesTab({ draft, onChange }: TemplatesTabProps) {
  const { templates, activeTemplateId } = draft;
  const change = (next: Template[], active: string = activeTemplateId) => onChange({ templates: next, activeTemplateId: active });
  const edit = (id: string, member: "name" | "instruction", text: string) =>
    change(templates.map((template) => (template.id === id ? { ...template, [member]: text } : template)));
  const remove = (id: string) => {
    const rest = templates.filter((template) => template.id !== id);
    change(rest, id === activeTemplateId ? (rest[0]?.id ?? activeTemplateId) : activeTemplateId);
  };
  const add = () => change([...templates, { id: newTemplateId(), name: "Neue Vorlage", instruction: "" }]);

  return (
    <section aria-label="Vorlagen" className="flex flex-col gap-3">
      <fieldset className="flex flex-col gap-3">
        <legend className="sr-only">Aktive Vorlage</legend>
        {templates.map((template, position) => (
          <div key={template.id} className="flex flex-col gap-2 rounded-md border border-border p-3">
            <div className="flex items-center gap-2">
              <input
                type="radio"
                name="active-template"
                className="size-4 shrink-0 accent-primary"
                aria-label={`„${template.name}" aktiv`}
                checked={template.id === activeTemplateId}
                onChange={() => change(templates, template.id)}
              />
              <Label htmlFor={`template-name-${position}`} className="sr-only">
                Name
              </Label>
              <Input
                id={`template-name-${position}`}
                value={template.name}
                onChange={(event) => edit(template.id, "name", event.target.value)}
              />
              <Button
                type="button"
                variant="ghost"
                size="icon-sm"
                aria-label={`„${template.name}" löschen`}
                disabled={templates.length <= 1}
                onClick={() => remove(template.id)}
              >
                <Trash2Icon aria-hidden="true" />
              </Button>
            </div>
            <Label htmlFor={`template-instruction-${position}`} className="sr-only">
              Instruktion
            </Label>
            <Textarea
              id={`template-instruction-${position}`}
              rows={3}
              placeholder="Instruktion an die KI"
              value={template.instruction}
              onChange={(event) => edit(template.id, "instruction", event.target.value)}
            />
          </div>
        ))}
      </fieldset>
      <Button type="button" variant="outline" size="sm" className="self-start" onClick={add}>
        <PlusIcon aria-hidden="true" />
        Vorlage
      </Button>
    </section>
  );
}
