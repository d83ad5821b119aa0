/** The tabs of the settings dialog, in their order. */
export const settingsTabs = [
  { value: "ai", label: "KI" },
  { value: "templates", label: "Vorlagen" },
  { value: "shortcuts", label: "Kürzel" },
  { value: "general", label: "Allgemein" },
] as const;

export type SettingsTab = (typeof settingsTabs)[number]["value"];

export function isSettingsTab(value: string): value is SettingsTab {
  return settingsTabs.some((tab) => tab.value === value);
}
