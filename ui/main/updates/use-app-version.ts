// The program's version, asked once when the main page starts.
import { useEffect, useState } from "react";
import { getVersion } from "../../shared/bridge";
import { failureText } from "../../shared/failure-text";

export type VersionState = { state: "loading" } | { state: "ready"; version: string } | { state: "error"; message: string };

export function useAppVersion(): VersionState {
  const [version, setVersion] = useState<VersionState>({ state: "loading" });
  useEffect(() => {
    let alive = true;
    getVersion().then(
      (text) => {
        if (alive) setVersion({ state: "ready", version: text });
      },
      (failure: unknown) => {
        if (alive) setVersion({ state: "error", message: failureText(failure) });
      },
    );
    return () => {
      alive = false;
    };
  }, []);
  return version;
}
