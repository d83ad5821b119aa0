// Tests that run in Node against a built page directory (TL_UI_DIST, default ui/dist):
// the build check and the WebKitGTK browser tests (run under scripts/with-x.sh).
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const root = fileURLToPath(new URL(".", import.meta.url));

export default defineConfig({
  root,
  test: {
    root,
    environment: "node",
    include: ["test/build/**/*.test.ts", "test/browser/**/*.test.ts"],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 90_000,
    teardownTimeout: 30_000,
  },
});
