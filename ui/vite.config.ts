/// <reference types="vitest/config" />
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import tailwindcss from "@tailwindcss/vite";

const root = fileURLToPath(new URL(".", import.meta.url));

// Every page imports the shared bridge and the stylesheet; main and overlay also import the
// settings and key-name code. Rolldown names a shared chunk after its biggest module, so the
// shared chunks get fixed names here: the one holding the page runtime (React, the bridge and
// the key caps, loaded by all three pages) is `src`, the Markdown rendering of answers (the
// overlay's, and the connection test's in the settings dialog) is `answer-markdown`, the rest
// that main and overlay share is `accelerator-keys`. The settings dialog is the one chunk loaded
// later (by main, after its first paint): it keeps its own name, `SettingsModal`.
// Pages import each kit component from its own file, never through a module that re-exports
// the kit: every module such an index names counts as used by each page that imports it, so
// the dialog body's select, slider, switch and tabs would be loaded by the main page at start.
function chunkName(chunk: { name: string; isDynamicEntry: boolean; moduleIds: readonly string[] }): string {
  if (chunk.isDynamicEntry) return chunk.name;
  if (chunk.moduleIds.some((id) => id.includes("/node_modules/react-dom/"))) return "src";
  if (chunk.moduleIds.some((id) => id.includes("/node_modules/react-markdown/"))) return "answer-markdown";
  return "accelerator-keys";
}

export default defineConfig({
  root,
  base: "/",
  plugins: [tailwindcss()],
  resolve: {
    alias: { "@": root },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // No <link rel=modulepreload>: the web context keeps no memory cache (its cache model is
    // the document viewer's), so each preloaded module was served and decompressed twice, once
    // for the link and once for the import, with nothing gained.
    modulePreload: false,
    assetsInlineLimit: 0,
    cssCodeSplit: true,
    rolldownOptions: {
      input: {
        main: `${root}index.html`,
        overlay: `${root}overlay.html`,
        selection: `${root}selection.html`,
      },
      output: {
        // Scripts in ASCII (other characters as escapes): one character beyond Latin-1 makes
        // the engine keep the whole script as 16-bit text, twice the memory and slower to scan.
        charset: "ascii",
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: (chunk) => `assets/${chunkName(chunk)}-[hash].js`,
        assetFileNames: (asset) => {
          const name = asset.names?.[0] ?? asset.name ?? "asset";
          if (name.endsWith(".css")) return "assets/src-[hash][extname]";
          return "assets/[name]-[hash][extname]";
        },
      },
    },
  },
  test: {
    root,
    environment: "jsdom",
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**", "test/browser/**", "test/build/**"],
    setupFiles: ["./test/setup.ts"],
    restoreMocks: true,
    passWithNoTests: true,
    // ctest runs this beside the native and browser tests: stay within a small machine.
    maxWorkers: 2,
  },
});
