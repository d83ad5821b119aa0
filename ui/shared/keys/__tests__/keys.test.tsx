import "../../test-support/slow-machine";
import { render, screen } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import { acceleratorKeys, isMac } from "../accelerator-keys";
import { joinClassNames } from "../class-names";
import { Kbd, KbdCombo } from "../kbd";

const linuxAgent =
  "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15";

describe("acceleratorKeys", () => {
  test.each<[string, string[]]>([
    ["CommandOrControl+Shift+1", ["⌘", "⇧", "1"]],
    ["Control+Shift+U", ["⌃", "⇧", "U"]],
    ["CommandOrControl+Shift+Space", ["⌘", "⇧", "Leertaste"]],
    ["CommandOrControl+Shift+Enter", ["⌘", "⇧", "↩"]],
    ["Escape", ["Esc"]],
    ["Shift+KeyA", ["⇧", "A"]],
    ["Shift+Digit7", ["⇧", "7"]],
    ["Shift+F5", ["⇧", "F5"]],
    ["Control+ArrowUp", ["⌃", "ArrowUp"]],
    ["shift+a", ["⇧", "A"]],
    ["Shift+Control+U", ["⇧", "⌃", "U"]],
    ["Option+AltGr+Super", ["⌥", "AltGr", "⌘"]],
  ])("with the macOS names, %s gives %j", (accelerator, caps) => {
    expect(acceleratorKeys(accelerator, true)).toEqual(caps);
  });

  test.each<[string, string[]]>([
    ["CommandOrControl+Shift+1", ["Strg", "Umschalt", "1"]],
    ["Super+Alt+Delete", ["Win", "Alt", "Entf"]],
    ["Backspace", ["Rücktaste"]],
    ["CmdOrCtrl+Shift+Space", ["Strg", "Umschalt", "Leertaste"]],
    ["Ctrl+Option+Return", ["Strg", "Alt", "Enter"]],
    ["Meta+Tab", ["Win", "Tab"]],
    ["Esc", ["Esc"]],
    ["Shift+KeyZ", ["Umschalt", "Z"]],
    ["Shift+Digit12", ["Umschalt", "Digit12"]],
    ["Alt+é", ["Alt", "É"]],
    ["", []],
    ["   ", []],
    ["Control++U", ["Strg", "U"]],
    [" Control + U ", ["Strg", "U"]],
  ])("with the other names, %j gives %j", (accelerator, caps) => {
    expect(acceleratorKeys(accelerator, false)).toEqual(caps);
  });

  test("a Linux web view is no Mac, so the German names are the default", () => {
    expect(isMac(linuxAgent)).toBe(false);
    expect(isMac("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)")).toBe(true);
    expect(isMac("Something with Mac OS X inside")).toBe(true);
    expect(isMac(navigator.userAgent)).toBe(false);
    expect(acceleratorKeys("CommandOrControl+Shift+Space")).toEqual(["Strg", "Umschalt", "Leertaste"]);
  });
});

test("joinClassNames skips empty inputs and lets the later utility win", () => {
  expect(joinClassNames("px-1 text-sm", ["px-4", null], { hidden: false, "font-bold": true }, undefined, false, "")).toBe(
    "text-sm px-4 font-bold",
  );
  expect(joinClassNames("text-foreground/85", "text-destructive")).toBe("text-destructive");
});

describe("key caps", () => {
  test("Kbd is a keycap element that merges the caller's classes last and passes other properties on", () => {
    render(
      <Kbd className="min-w-8" title="Taste">
        Esc
      </Kbd>,
    );
    const cap = screen.getByText("Esc");
    expect(cap.tagName).toBe("KBD");
    expect(cap).toHaveAttribute("data-slot", "kbd");
    expect(cap).toHaveAttribute("title", "Taste");
    expect(cap).toHaveClass("keycap-surface", "min-w-8");
    expect(cap).not.toHaveClass("min-w-[18px]");
  });

  test("KbdCombo shows one cap per key, in order, without separators", () => {
    const { container } = render(<KbdCombo keys={acceleratorKeys("Control+Shift+U", false)} />);
    const combo = container.querySelector('[data-slot="kbd-combo"]');
    expect(combo).not.toBeNull();
    const caps = [...combo!.querySelectorAll('[data-slot="kbd"]')].map((cap) => cap.textContent);
    expect(caps).toEqual(["Strg", "Umschalt", "U"]);
    expect(combo!.textContent).toBe("StrgUmschaltU");
  });
});
