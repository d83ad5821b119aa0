// CI runs the page tests beside the native tests, on a machine that may be busy with
// other work too, where jsdom renders and role queries can take many times as long as
// on a quiet one (the heaviest tests take half a minute there alone). These limits only
// stop a hanging test; no test measures time. The setup of every test file loads them.
import { configure } from "@testing-library/react";
import { vi } from "vitest";

configure({ asyncUtilTimeout: 60_000 });
vi.setConfig({ testTimeout: 600_000, hookTimeout: 600_000 });
