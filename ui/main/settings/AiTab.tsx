// The KI tab's layout: key section, model and effort side by side, web search, connection test.
import type { Settings } from "../../shared/settings";
import { ApiKeySection } from "../ai/ApiKeySection";
import { ModelSelect } from "../ai/ModelSelect";
import { WebSearchToggle } from "../ai/WebSearchToggle";
import type { UseKeySource } from "../ai/use-key-source";
import type { UseModelList } from "../ai/use-model-list";
import { ConnectionTest, type ConnectionTestRequest } from "../connection/ConnectionTest";
import { EffortSelect } from "./EffortSelect";

export interface AiTabProps {
  draft: Settings;
  keyStatus: UseKeySource;
  models: UseModelList;
  onAiChange: (ai: Settings["ai"]) => void;
}

/** What the connection test sends: the draft's AI values and its active template's instruction. */
export function connectionTestRequest(draft: Settings): ConnectionTestRequest {
  const active = draft.templates.find((template) => template.id === draft.activeTemplateId);
  return {
    model: draft.ai.model.trim(),
    reasoningEffort: draft.ai.reasoningEffort,
    instructions: active?.instruction ?? "",
    webSearch: draft.ai.webSearch,
  };
}

export function AiTab({ draft, keyStatus, models, onAiChange }: AiTabProps) {
  const ai = draft.ai;
  return (
    <div className="flex flex-col gap-5">
      <ApiKeySection keyStatus={keyStatus} />
      <div className="flex items-start gap-3">
        <div className="min-w-0 flex-1">
          <ModelSelect
            value={ai.model}
            onChange={(model) => onAiChange({ ...ai, model })}
            list={models.list}
            listenError={models.listenError}
            onReload={models.reload}
          />
        </div>
        <div className="shrink-0">
          <EffortSelect
            value={ai.reasoningEffort}
            webSearch={ai.webSearch}
            onChange={(reasoningEffort) => onAiChange({ ...ai, reasoningEffort })}
          />
        </div>
      </div>
      <WebSearchToggle
        checked={ai.webSearch}
        effort={ai.reasoningEffort}
        onChange={(webSearch) => onAiChange({ ...ai, webSearch })}
      />
      <ConnectionTest request={connectionTestRequest(draft)} />
    </div>
  );
}
