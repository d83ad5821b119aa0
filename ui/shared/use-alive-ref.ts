// Whether a component is still on the page, for answers that arrive after it has gone.
import { useEffect, useRef, type RefObject } from "react";

/** True from mounting until unmounting (again true when React mounts the component anew). */
export function useAliveRef(): RefObject<boolean> {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}
