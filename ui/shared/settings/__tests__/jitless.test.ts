// @vitest-environment node
import { afterEach, expect, test, vi } from "vitest";

const RealFunction = globalThis.Function;

afterEach(() => {
  globalThis.Function = RealFunction;
});

test("no schema ever compiles code, which the pages' security policy would refuse", async () => {
  const compiled: string[] = [];
  globalThis.Function = new Proxy(RealFunction, {
    construct(target, args) {
      compiled.push(args.map(String).join(", "));
      return Reflect.construct(target, args);
    },
    apply(target, self, args) {
      compiled.push(args.map(String).join(", "));
      return Reflect.apply(target, self, args);
    },
  });
  vi.resetModules();
  const { validateSettings, defaultSettings } = await import("../index");
  expect(validateSettings(structuredClone(defaultSettings)).ok).toBe(true);
  expect(validateSettings({ version: 3 }).ok).toBe(false);
  expect(compiled).toEqual([]);
});
