// PLACEHOLDER until the diagnostic notices land.
export function useScreenCaptureNotice(): string | null {
  return null;
}
