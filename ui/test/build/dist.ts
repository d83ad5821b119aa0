import { readdirSync, statSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

/** The built page directory under test: TL_UI_DIST, or ui/dist. */
export function distDir(): string {
  const fromEnv = process.env.TL_UI_DIST;
  if (fromEnv) return resolve(fromEnv);
  return fileURLToPath(new URL("../../dist", import.meta.url));
}

/** Every file below `dir`, as paths relative to it with "/" separators. */
export function listFiles(dir: string): string[] {
  const out: string[] = [];
  const walk = (at: string) => {
    for (const entry of readdirSync(at)) {
      const full = join(at, entry);
      if (statSync(full).isDirectory()) walk(full);
      else out.push(relative(dir, full).split("\\").join("/"));
    }
  };
  walk(dir);
  return out.sort();
}
