// The settings document: schema, defaults, migrations, repair and store access.
export {
  overlaySchema,
  settingsSchema,
  toIssueList,
  validateSettings,
  type AiSettings,
  type OverlaySettings,
  type Settings,
  type SettingsIssue,
  type Shortcuts,
  type Template,
  type Validation,
} from "./schema";
export { cloneJson, defaultSettings, legacyDefaults } from "./defaults";
export {
  effortAllowsWebSearch,
  isPlainObject,
  opacityRange,
  reasoningEfforts,
  shortcutKeys,
  shortcutLabels,
  unsupportedEfforts,
  type ReasoningEffort,
  type ShortcutKey,
} from "./tables";
export { canonicalAccelerator } from "./canonical-accelerator";
export {
  currentSchemaVersion,
  fillFromDefaults,
  migrateFromVersion1,
  migrateFromVersion2,
  migrateSettings,
  readSchemaVersion,
  readStoredSettings,
  type MigrationResult,
  type ReadResult,
} from "./migrations";
export { repairSettings } from "./repair";
export {
  changeFilter,
  settingsKey,
  settingsStateFromValue,
  settingsStoreFile,
  settingsStoreOptions,
  writeMigratedSettings,
  type MigrationReport,
  type SettingsBackend,
  type SettingsState,
  type SettingsStore,
  type StoreChange,
} from "./store";
export { bridgeSettingsBackend, onStoreChange, openSettingsStore } from "./open-store";
export { unreadableFileText, useSettings, type UseSettings } from "./use-settings";
