// CI runs the page tests beside the native tests on as few as two cores, where
// jsdom renders and role queries can take seconds. These limits only stop a
// hanging test; no test measures time.
import { configure } from "@testing-library/react";
import { vi } from "vitest";

configure({ asyncUtilTimeout: 30_000 });
vi.setConfig({ testTimeout: 120_000, hookTimeout: 120_000 });
