// PLACEHOLDER until the updates part lands.
import type { UseUpdater } from "./use-updater";

export function UpdaterStatusRow(_props: { updater: UseUpdater }) {
  return <div data-placeholder="updater" />;
}
