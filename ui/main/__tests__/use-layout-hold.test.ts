import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { useLayoutHold } from "../use-layout-hold";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("layout hold", () => {
  test("holds while loading, releases when the load ends", () => {
    const hook = renderHook(({ loading }) => useLayoutHold(loading, 1000), { initialProps: { loading: true } });
    expect(hook.result.current).toBe(true);
    hook.rerender({ loading: false });
    expect(hook.result.current).toBe(false);
  });

  test("a load that hangs is held for the given time only", () => {
    const hook = renderHook(() => useLayoutHold(true, 1000));
    act(() => vi.advanceTimersByTime(999));
    expect(hook.result.current).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(hook.result.current).toBe(false);
  });

  test("nothing is held when the data are there from the start", () => {
    const hook = renderHook(() => useLayoutHold(false, 1000));
    expect(hook.result.current).toBe(false);
  });
});
