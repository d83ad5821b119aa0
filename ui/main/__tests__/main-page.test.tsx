import "../../shared/test-support/slow-machine";
import "../../shared/components/__tests__/jsdom-gaps";
import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, test } from "vitest";
import { MainPage } from "../MainPage";
import { MainNative, settingsWith } from "../test-support/main-native";

let native: MainNative;

afterEach(() => {
  cleanup();
  native?.dispose();
});

function start(stored?: unknown) {
  native = new MainNative(stored);
  return render(<MainPage />);
}

const shortcutRows = () => within(screen.getByRole("region", { name: "Kürzel" })).getAllByRole("listitem");

describe("page start", () => {
  test("the start-up requests go out in their order, and nothing of the dialog runs", async () => {
    start();
    await screen.findByRole("region", { name: "Kürzel" });
    // The version, notice and updater hooks may not call yet; those that do keep this order.
    const order = [
      "plugin:app|version",
      "shortcut_failures",
      "plugin:event|listen shortcuts://applied",
      "screen_capture_access",
      "plugin:store|load",
      "plugin:updater|check",
      "legacy_install_present",
    ];
    const seen = native.fake.calls
      .map((call) => (call.name === "plugin:event|listen" ? `${call.name} ${String(call.args.event)}` : call.name))
      .filter((name, index, all) => order.includes(name) && all.indexOf(name) === index);
    expect(seen).toEqual(order.filter((name) => seen.includes(name)));
    expect(seen).toEqual(expect.arrayContaining(["shortcut_failures", "plugin:event|listen shortcuts://applied", "plugin:store|load"]));
    const applied = native.listeners.find((l) => l.event === "shortcuts://applied");
    expect(applied?.target).toEqual({ kind: "WebviewWindow", label: "main" });
    expect(native.callNames()).not.toContain("shortcut_probe");
    expect(native.callNames()).not.toContain("ai_key_source");
  });

  test("never shows or hides its own window: the native side does", async () => {
    start();
    await screen.findByRole("region", { name: "Kürzel" });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(native.callNames().filter((name) => name.startsWith("plugin:window|"))).toEqual([]);
  });

  test("shows the saved shortcuts as key caps, with Esc last", async () => {
    start(settingsWith((s) => (s.shortcuts.region = "Alt+KeyR")));
    expect(screen.queryByRole("region", { name: "Kürzel" })).toBeNull();
    await screen.findByRole("region", { name: "Kürzel" });
    const rows = shortcutRows();
    expect(rows).toHaveLength(9);
    const caps = (row: HTMLElement) => within(row).getAllByText((_, el) => el?.getAttribute("data-slot") === "kbd").map((k) => k.textContent);
    expect(rows[0]).toHaveTextContent("Vollbild");
    expect(caps(rows[0])).toEqual(["Strg", "Umschalt", "1"]);
    expect(caps(rows[1])).toEqual(["Alt", "R"]);
    expect(caps(rows[2])).toEqual(["Strg", "Umschalt", "Leertaste"]);
    expect(rows[8]).toHaveTextContent("Auswahl abbrechen");
    expect(caps(rows[8])).toEqual(["Esc"]);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Quorvane");
    expect(screen.getByText(/Schließen versteckt nur das Fenster/)).toHaveTextContent(
      "Schließen versteckt nur das Fenster, Kürzel und Overlay laufen weiter. Wieder öffnen durch erneutes Starten („Quorvane“), ganz beenden mit „Beenden“.",
    );
    expect(screen.queryByRole("alert")).toBeNull();
  });

  test("stays out of layout while the settings load, and lays out once with the shortcut list", async () => {
    native = new MainNative();
    let answer: (value: { value: number }) => void = () => undefined;
    native.fake.on("plugin:store|load", () => new Promise((resolve) => (answer = resolve)));
    const { container } = render(<MainPage />);
    await waitFor(() => expect(native.callNames()).toContain("plugin:store|load"));
    const page = container.firstElementChild as HTMLElement;
    expect(page.hidden).toBe(true);
    answer({ value: 1 });
    await screen.findByRole("region", { name: "Kürzel" });
    expect(page.hidden).toBe(false);
  });

  test("the list follows the saved settings", async () => {
    start();
    await screen.findByRole("region", { name: "Kürzel" });
    native.emit("store://change", {
      path: "settings.json",
      resourceId: 1,
      key: "settings",
      value: settingsWith((s) => (s.shortcuts.fullscreen = "Super+F1")),
      exists: true,
    });
    await waitFor(() => expect(shortcutRows()[0]).toHaveTextContent("WinF1"));
  });

  test.each<[string, unknown]>([
    ["a newer document", { version: 4 }],
    ["an invalid document", settingsWith((s) => (s.overlay.readOpacity = 20))],
  ])("%s shows no shortcut list and no settings alert", async (_, stored) => {
    start(stored);
    await waitFor(() => expect(native.callNames()).toContain("plugin:event|listen"));
    await waitFor(() => expect(native.listeners.some((l) => l.event === "store://change")).toBe(true));
    expect(screen.queryByRole("region", { name: "Kürzel" })).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  test("unreadable settings are an alert of the page", async () => {
    native = new MainNative();
    native.stored = undefined;
    native.file = "damaged";
    render(<MainPage />);
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toMatch(/^Einstellungen nicht lesbar: \/home\/u\/.*settings\.json existiert, enthält aber keine lesbaren Einstellungen/);
    expect(screen.queryByRole("region", { name: "Kürzel" })).toBeNull();
  });
});

describe("shortcut failures", () => {
  test("two failures from an apply are two alerts in order; an empty list removes them", async () => {
    start();
    await waitFor(() => expect(native.listeners.some((l) => l.event === "shortcuts://applied")).toBe(true));
    native.emit("shortcuts://applied", [
      { accelerator: "Control+Shift+U", message: "von einem anderen Programm belegt" },
      { accelerator: "Alt+F4", message: "reserviert" },
    ]);
    await waitFor(() => expect(screen.getAllByRole("alert")).toHaveLength(2));
    expect(screen.getAllByRole("alert").map((a) => a.textContent)).toEqual([
      "Kürzel Control+Shift+U nicht verfügbar: von einem anderen Programm belegt",
      "Kürzel Alt+F4 nicht verfügbar: reserviert",
    ]);
    native.emit("shortcuts://applied", []);
    await waitFor(() => expect(screen.queryAllByRole("alert")).toHaveLength(0));
  });

  test("the published list shows until an event comes", async () => {
    native = new MainNative();
    native.failures = [{ accelerator: "Super+1", message: "abgelehnt" }];
    render(<MainPage />);
    expect(await screen.findByRole("alert")).toHaveTextContent("Kürzel Super+1 nicht verfügbar: abgelehnt");
  });

  test("a failed query and a failed subscription are both told", async () => {
    native = new MainNative();
    native.failing.add("failures").add("subscribe");
    render(<MainPage />);
    await waitFor(() => expect(screen.getAllByRole("alert")).toHaveLength(2));
    expect(screen.getAllByRole("alert").map((a) => a.textContent)).toEqual([
      "Kürzel-Änderungen nicht verfolgbar: Ereignis nicht abonnierbar",
      "Kürzel-Status nicht abrufbar: Zeitüberschreitung",
    ]);
  });

  test.each([
    ["came about", undefined],
    ["failed", "subscribe" as const],
  ])("says once that it is ready for its events after its subscription %s", async (_case, failing) => {
    native = new MainNative();
    if (failing) native.failing.add(failing);
    render(<MainPage />);
    await waitFor(() => expect(native.callNames()).toContain("plugin:event|ready"));
    const calls = native.fake.calls;
    expect(calls.filter((call) => call.name === "plugin:event|ready")).toHaveLength(1);
    const subscribed = calls.findIndex((call) => call.name === "plugin:event|listen" && call.args.event === "shortcuts://applied");
    expect(subscribed).toBeGreaterThanOrEqual(0);
    expect(subscribed).toBeLessThan(calls.findIndex((call) => call.name === "plugin:event|ready"));
  });

  test("a refused ready sign is told", async () => {
    native = new MainNative();
    native.failing.add("ready");
    render(<MainPage />);
    expect(await screen.findByRole("alert")).toHaveTextContent("Kürzel-Änderungen nicht freigegeben: Bereitschaft abgelehnt");
  });
});

describe("quit", () => {
  test("asks process control to exit with code 0", async () => {
    start();
    await userEvent.setup().click(await screen.findByRole("button", { name: "Beenden" }));
    await waitFor(() => expect(native.fake.callsOf("plugin:process|exit")).toHaveLength(1));
    expect(native.fake.callsOf("plugin:process|exit")[0].args).toEqual({ code: 0 });
  });

  test("failing twice shows one alert with the latest failure, first of all alerts", async () => {
    native = new MainNative();
    native.failures = [{ accelerator: "Super+1", message: "abgelehnt" }];
    native.failing.add("exit");
    render(<MainPage />);
    await screen.findByRole("alert");
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Beenden" }));
    await screen.findByText("Beenden fehlgeschlagen: Prozess nicht beendbar");
    native.exitText = "Nochmals nicht";
    await user.click(screen.getByRole("button", { name: "Beenden" }));
    await screen.findByText("Beenden fehlgeschlagen: Nochmals nicht");
    expect(screen.getAllByRole("alert").map((a) => a.textContent)).toEqual([
      "Beenden fehlgeschlagen: Nochmals nicht",
      "Kürzel Super+1 nicht verfügbar: abgelehnt",
    ]);
  });
});

test("the page does not start without its root element", async () => {
  native = new MainNative();
  document.body.innerHTML = "";
  await expect(import("../main")).rejects.toThrow("#root element missing in index.html");
  expect(native.fake.calls).toEqual([]);
});
