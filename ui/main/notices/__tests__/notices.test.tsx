import "../../../shared/test-support/slow-machine";
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { FakeNative, type Answer } from "../../../test/support/fakeNative";
import { useLegacyInstallNotice } from "../use-legacy-install-notice";
import { useScreenCaptureNotice } from "../use-screen-capture-notice";

let native: FakeNative;

function Notices() {
  const legacy = useLegacyInstallNotice();
  const capture = useScreenCaptureNotice();
  return (
    <>
      <output aria-label="alt">{legacy ?? "keine"}</output>
      <output aria-label="aufnahme">{capture ?? "keine"}</output>
    </>
  );
}

const shown = (name: string) => screen.getByRole("status", { name }).textContent;

async function renderWith(capture: Answer, legacy: Answer) {
  native.on("screen_capture_access", capture).on("legacy_install_present", legacy);
  const view = render(<Notices />);
  await waitFor(() => expect(native.calls).toHaveLength(2));
  // Let both answers arrive.
  for (let i = 0; i < 5; i++) await act(() => new Promise<void>((resolve) => setTimeout(resolve, 2)));
  return view;
}

beforeEach(() => {
  native = new FakeNative();
});

afterEach(() => {
  cleanup();
  native.dispose();
});

const denied =
  "Bildschirmaufnahme ist nicht erlaubt. Bitte in den Systemeinstellungen für Quorvane einschalten und das Programm neu starten.";

describe("screen-recording notice", () => {
  test.each<[string, Answer, string]>([
    ["not required on this platform", { value: { status: "notRequired" } }, "keine"],
    ["granted", { value: { status: "granted" } }, "keine"],
    ["denied: the native text", { value: { status: "denied", message: denied } }, denied],
    [
      "another status",
      { value: { status: "vielleicht", extra: 1 } },
      'Berechtigung für Bildschirmaufnahmen: unerwartete Antwort {"status":"vielleicht","extra":1}',
    ],
    ["no object", { value: "granted" }, 'Berechtigung für Bildschirmaufnahmen: unerwartete Antwort "granted"'],
    ["a rejection", { reject: "Command screen_capture_access not found", status: 404 }, "Berechtigung für Bildschirmaufnahmen nicht prüfbar: Command screen_capture_access not found"],
  ])("%s", async (_name, answer, text) => {
    await renderWith(answer, { value: false });
    expect(shown("aufnahme")).toBe(text);
    expect(native.callsOf("screen_capture_access").map((call) => call.args)).toEqual([{}]);
  });

  test("is a snapshot from the page's start: it is asked only once", async () => {
    const view = await renderWith({ value: { status: "denied", message: denied } }, { value: false });
    native.on("screen_capture_access", { value: { status: "granted" } });
    view.rerender(<Notices />);
    for (let i = 0; i < 3; i++) await act(() => new Promise<void>((resolve) => setTimeout(resolve, 2)));
    expect(shown("aufnahme")).toBe(denied);
    expect(native.callsOf("screen_capture_access")).toHaveLength(1);
  });
});

describe("legacy-install notice", () => {
  test.each<[string, Answer, string]>([
    ["absent (always, on this platform)", { value: false }, "keine"],
    [
      "present",
      { value: true },
      "„Tessaloop“ ist noch installiert (früherer Name dieser App). Über die Paketverwaltung deinstallieren und dabei die Daten im Benutzerordner nicht löschen — sie gehören auch zu Quorvane.",
    ],
    ["null", { value: null }, "Prüfung auf die alte Installation fehlgeschlagen: unerwartete Antwort null"],
    ["a rejection", { reject: "kaputt" }, "Prüfung auf die alte Installation fehlgeschlagen: kaputt"],
  ])("%s", async (_name, answer, text) => {
    await renderWith({ value: { status: "notRequired" } }, answer);
    expect(shown("alt")).toBe(text);
  });
});
