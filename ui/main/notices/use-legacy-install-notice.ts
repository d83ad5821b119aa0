// PLACEHOLDER until the diagnostic notices land.
export function useLegacyInstallNotice(): string | null {
  return null;
}
