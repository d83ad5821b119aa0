// A page's own time marks, beside the program's (TL_TIMELINE): the window shell then sets
// `window.__TL_TIMELINE__` before any page script runs and copies the console to standard
// output, where the start bench times each mark's arrival. Without it a mark does nothing.

declare global {
  interface Window {
    __TL_TIMELINE__?: boolean;
  }
}

export function timelineMark(what: string): void {
  if (window.__TL_TIMELINE__ === true) console.info(`timeline ${what}`);
}
