/// <reference types="vitest/config" />
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import tailwindcss from "@tailwindcss/vite";

const root = fileURLToPath(new URL(".", import.meta.url));

// Every page imports the shared bridge and the stylesheet; main and overlay also import the
// settings, key-name and answer code. Each module lands in the chunk of the pages that use it,
// so there are two shared chunks, named here (Rolldown names a shared chunk after its biggest
// module): the one all three pages load (React, the bridge and the key caps) is `src`, the one
// main and overlay share (settings, key names, the answer state and its Markdown rendering) is
// `accelerator-keys`. Nothing is loaded later on demand: every import is static.
// Pages import each kit component from its own file, never through a module that re-exports
// the kit: every module such an index names counts as used by each page that imports it, and
// a page would load components it never shows.
function chunkName(chunk: { moduleIds: readonly string[] }): string {
  if (chunk.moduleIds.some((id) => id.includes("/node_modules/react-dom/"))) return "src";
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
    // Each shell preloads the shared modules its entry imports, so that they are fetched
    // alongside it. No polyfill: the web engine knows modulepreload.
    modulePreload: { polyfill: false },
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
