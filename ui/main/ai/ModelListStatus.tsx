import { Alert } from "../../shared/components/alert";
import { Button } from "../../shared/components/button";
import type { ModelList } from "./use-model-list";

/** The line under the model choice: loading, no key, or a failure with "Neu laden". */
export function ModelListStatus({ list, onReload }: { list: ModelList; onReload: () => void }) {
  switch (list.state) {
    case "loading":
      return <p className="text-xs text-muted-foreground">Modelle werden geladen …</p>;
    case "ready":
      return null;
    case "noKey":
      return <p className="text-xs text-muted-foreground">Ohne API-Schlüssel keine Modellliste.</p>;
    case "error":
      return (
        <div className="flex items-start gap-2">
          <Alert text={`Modellliste nicht geladen: ${list.error.message}`} className="min-w-0 flex-1" />
          <Button type="button" variant="outline" size="sm" onClick={onReload}>
            Neu laden
          </Button>
        </div>
      );
  }
}
