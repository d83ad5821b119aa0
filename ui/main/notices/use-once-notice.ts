// Runs one check when the page starts and keeps the notice text it yields (none at first).
import { useEffect, useState } from "react";

export function useOnceNotice(check: () => Promise<string | null>): string | null {
  const [notice, setNotice] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    void check().then((text) => {
      if (alive) setNotice(text);
    });
    return () => {
      alive = false;
    };
    // The check runs once for the page's lifetime.
  }, []);
  return notice;
}
