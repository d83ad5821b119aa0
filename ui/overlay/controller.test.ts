import { describe, expect, it } from "vitest";
import type { CaptureAffinity } from "./affinity";
import { OverlayController, type ControllerState } from "./controller";
import { fakeWindow } from "./fake-window";

const topRight = "set_bounds 1000,37 428x525";
const show = ["cursor_area", topRight, "ignore on", "focusable off", "restore_foreground", "show", "force_topmost", topRight, "capture_affinity"];
const toWriting = ["ignore off", "focusable on", "take_foreground", "capture_affinity"];
const toReading = ["ignore on", "focusable off", "restore_foreground", "capture_affinity"];

function setup(affinity?: CaptureAffinity) {
  const fake = fakeWindow(affinity);
  const controller = new OverlayController(fake.port);
  const snapshots: ControllerState[] = [];
  controller.subscribe(() => snapshots.push(controller.getSnapshot()));
  return { ...fake, controller, snapshots, state: () => controller.getSnapshot() };
}

describe("OverlayController", () => {
  it("shows a hidden overlay in the reading mode at the wanted corner of the pointer's monitor", async () => {
    const { controller, calls, state } = setup();
    await controller.toggleVisible();
    expect(calls).toEqual(show);
    expect(state()).toMatchObject({ visible: true, interactive: false, corner: "topRight", error: null });
  });

  it("switches modes and hands the focus back before hiding", async () => {
    const { controller, calls, state } = setup();
    await controller.toggleInteractive();
    expect(calls).toEqual([...show, ...toWriting]);
    expect(state()).toMatchObject({ visible: true, interactive: true });
    calls.length = 0;
    await controller.toggleVisible();
    expect(calls).toEqual(["ignore on", "focusable off", "restore_foreground", "hide"]);
    expect(state()).toMatchObject({ visible: false, interactive: false });
  });

  it("runs operations one after another in the order requested", async () => {
    const { controller, calls, state } = setup();
    void controller.toggleVisible();
    void controller.toggleInteractive();
    void controller.leaveInteractive();
    await controller.toggleVisible();
    expect(calls).toEqual([...show, ...toWriting, ...toReading, "hide"]);
    expect(state().visible).toBe(false);
  });

  it("leaves the writing mode on Escape only when it is on", async () => {
    const { controller, calls } = setup();
    await controller.leaveInteractive();
    await controller.toggleVisible();
    calls.length = 0;
    await controller.leaveInteractive();
    expect(calls).toEqual([]);
  });

  it("reveals only a hidden overlay: no move, raise or check when shown", async () => {
    const { controller, calls } = setup();
    await controller.reveal();
    expect(calls).toEqual(show);
    calls.length = 0;
    await controller.reveal();
    expect(calls).toEqual([]);
  });

  it("moves a shown overlay on its own monitor without touching mode or badge", async () => {
    const { controller, calls, state } = setup();
    await controller.toggleInteractive();
    calls.length = 0;
    await controller.moveToCorner("bottomLeft");
    expect(calls).toEqual(["window_area", "set_bounds 1452,420 428x648"]);
    expect(state()).toMatchObject({ corner: "bottomLeft", interactive: true, visible: true });
  });

  it("shows a hidden overlay at a corner and keeps that corner for later shows", async () => {
    const { controller, calls, state } = setup();
    await controller.moveToCorner("bottomLeft");
    await controller.hide();
    calls.length = 0;
    await controller.toggleVisible();
    const bottomLeft = "set_bounds 12,363 428x525";
    expect(calls).toEqual(["cursor_area", bottomLeft, "ignore on", "focusable off", "restore_foreground", "show", "force_topmost", bottomLeft, "capture_affinity"]);
    expect(state().corner).toBe("bottomLeft");
  });

  it("shows anyway when the placement fails, at the earlier bounds", async () => {
    const { controller, calls, failing, state } = setup();
    await controller.toggleVisible();
    await controller.toggleVisible();
    failing.add("cursor_area");
    calls.length = 0;
    await controller.moveToCorner("bottomRight");
    expect(calls).toEqual(["cursor_area", "ignore on", "focusable off", "restore_foreground", "show", "force_topmost", topRight, "capture_affinity"]);
    expect(state()).toMatchObject({ visible: true, corner: "topRight", error: "Overlay nicht positioniert: cursor_area kaputt" });
  });

  it("keeps the overlay in place when a move fails", async () => {
    const { controller, failing, state } = setup();
    await controller.toggleVisible();
    failing.add("window_area");
    await controller.moveToCorner("topLeft");
    expect(state()).toMatchObject({ corner: "topRight", error: "Overlay nicht verschoben: window_area kaputt" });
  });

  it("still checks the capture exclusion when raising fails", async () => {
    const { controller, calls, failing, state } = setup();
    failing.add("force_topmost");
    await controller.toggleVisible();
    expect(calls.slice(-2)).toEqual(["force_topmost", "capture_affinity"]);
    expect(state()).toMatchObject({ visible: true, error: "force_topmost kaputt", capture: { label: "wird übertragen" } });
  });

  it.each([
    [false, "Error: Modus nicht gewechselt: take_foreground kaputt"],
    [true, "Error: Modus nicht gewechselt: take_foreground kaputt; Zurücksetzen scheiterte: restore_foreground kaputt"],
  ])("puts the window back when a mode switch fails (undo fails too: %s)", async (undoFails, error) => {
    const { controller, calls, failing, state } = setup();
    await controller.toggleVisible();
    failing.add("take_foreground");
    if (undoFails) failing.add("restore_foreground");
    calls.length = 0;
    await controller.toggleInteractive();
    expect(calls).toEqual([
      "ignore off",
      "focusable on",
      "take_foreground",
      "ignore on",
      "focusable off",
      "restore_foreground",
      "capture_affinity",
    ]);
    expect(state()).toMatchObject({ interactive: false, error });
  });

  it("clears the last error when the next operation starts", async () => {
    const { controller, failing, state } = setup();
    failing.add("show");
    await controller.toggleVisible();
    expect(state()).toMatchObject({ visible: false, error: "show kaputt" });
    failing.clear();
    await controller.toggleVisible();
    expect(state()).toMatchObject({ visible: true, error: null });
  });

  it("keeps each fault once and reports errors at once", () => {
    const { controller, state, snapshots } = setup();
    controller.reportFault("A");
    controller.reportFault("B");
    controller.reportFault("A");
    controller.reportError("kopieren ging nicht");
    expect(state()).toMatchObject({ faults: ["A", "B"], error: "kopieren ging nicht" });
    expect(snapshots).toHaveLength(3);
  });

  it.each<[CaptureAffinity, { label: string; excluded: boolean; reason: string }]>([
    [{ kind: "excluded" }, { label: "privat", excluded: true, reason: "Von Bildschirmaufnahmen ausgeschlossen." }],
    [{ kind: "notExcluded", setting: "NSWindow.sharingType 1" }, { label: "wird übertragen", excluded: false, reason: "Bildschirmaufnahmen zeigen das Overlay (NSWindow.sharingType 1)." }],
    [{ kind: "error", message: "Fenster 7 ist dem Window-Server unbekannt" }, { label: "wird übertragen", excluded: false, reason: "Aufnahmeschutz nicht lesbar: Fenster 7 ist dem Window-Server unbekannt" }],
    [{ kind: "unverifiable" }, { label: "wird übertragen", excluded: false, reason: "Aufnahmeschutz ist auf dieser Plattform nicht prüfbar." }],
  ])("reads the capture exclusion %j into a badge", async (affinity, badge) => {
    const { controller, state } = setup(affinity);
    expect(state().capture).toBeNull();
    await controller.refreshCapture();
    expect(state().capture).toEqual(badge);
  });
});
