import "../../../shared/test-support/slow-machine";
import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { FakeNative, type Answer } from "../../../test/support/fakeNative";
import { useAppVersion } from "../use-app-version";
import { updateCheckPeriodMs, updateCheckTimeoutMs, useUpdater, type UpdaterState } from "../use-updater";
import { UpdaterStatusRow, updaterStatusLabel } from "../UpdaterStatusRow";

let native: FakeNative;
/** Open answers of `plugin:updater|check`, oldest first. */
let checks: Array<(answer: Answer) => void>;
let download: { channel: number; settle: (answer: Answer) => void } | null;

/** The status row and, beside it, the General tab's "Nach Updates suchen". */
function Footer() {
  const updater = useUpdater();
  return (
    <>
      <button type="button" onClick={updater.checkNow}>
        Allgemein: Nach Updates suchen
      </button>
      <UpdaterStatusRow updater={updater} />
    </>
  );
}

/** Lets the page's promises and the fake's answers run (timers other than the interval stay real). */
async function until(condition: () => boolean, what = "condition"): Promise<void> {
  for (let i = 0; i < 400; i++) {
    if (condition()) return;
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, 5)));
  }
  throw new Error(`waited in vain for ${what}`);
}

const label = () => screen.getByRole("status").firstElementChild!.firstElementChild!.textContent;
const row = () => screen.getByRole("status");

async function answerCheck(answer: Answer, index = checks.length - 1) {
  await until(() => checks.length > index, `check ${index + 1}`);
  await act(async () => checks[index]!(answer));
}

async function offer(version = "1.4.0") {
  render(<Footer />);
  await answerCheck({ value: { rid: 3, currentVersion: "1.3.0", version, date: null, body: null, rawJson: {} } });
  await until(() => label() === `Update auf v${version} verfügbar`);
}

async function startInstall() {
  await userEvent.setup().click(screen.getByRole("button", { name: "Installieren und neu starten" }));
  await until(() => download !== null, "the download");
}

function progress(...events: unknown[]) {
  act(() => {
    for (const event of events) native.deliver(download!.channel, event);
  });
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
  native = new FakeNative();
  checks = [];
  download = null;
  native.on("plugin:updater|check", () => new Promise<Answer>((resolve) => checks.push(resolve)));
  native.on("plugin:updater|download_and_install", (call) => {
    return new Promise<Answer>((resolve) => {
      download = { channel: Number(String(call.args.onEvent).replace("__CHANNEL__:", "")), settle: resolve };
    });
  });
  native.on("plugin:process|restart", { value: null });
});

afterEach(() => {
  cleanup();
  native.dispose();
  vi.useRealTimers();
});

describe("checking", () => {
  test("checks at start with the 30 s limit; no newer version reads \"Aktuell\"", async () => {
    render(<Footer />);
    expect(label()).toBe("Suche nach Updates …");
    await answerCheck({ value: null });
    await until(() => label() === "Aktuell");
    expect(native.callsOf("plugin:updater|check").map((call) => call.args)).toEqual([{ timeout: updateCheckTimeoutMs }]);
    expect(updateCheckTimeoutMs).toBe(30_000);
    expect(row()).toHaveAttribute("aria-live", "polite");
    await userEvent.setup().click(screen.getByRole("button", { name: "Nach Updates suchen" }));
    await until(() => checks.length === 2);
    expect(label()).toBe("Suche nach Updates …");
  });

  test("a failed check shows its text and offers \"Erneut prüfen\"", async () => {
    render(<Footer />);
    await answerCheck({ reject: "Update-Server antwortete mit Status 503" });
    await until(() => label() === "Update-Prüfung fehlgeschlagen");
    expect(row()).toHaveTextContent("Update-Server antwortete mit Status 503");
    await userEvent.setup().click(screen.getByRole("button", { name: "Erneut prüfen" }));
    await answerCheck({ value: null });
    await until(() => label() === "Aktuell");
  });

  test("a check answer that arrives after a second check was started is not shown", async () => {
    render(<Footer />);
    await until(() => checks.length === 1);
    await userEvent.setup().click(screen.getByRole("button", { name: "Allgemein: Nach Updates suchen" }));
    await answerCheck({ value: null }, 1);
    await until(() => label() === "Aktuell");
    await answerCheck({ value: { rid: 1, version: "9.9.9" } }, 0);
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, 20)));
    expect(label()).toBe("Aktuell");
  });

  test("every 6 hours, except while an update is offered; the timer stops with the page", async () => {
    expect(updateCheckPeriodMs).toBe(21_600_000);
    const { unmount } = render(<Footer />);
    await answerCheck({ value: null });
    act(() => vi.advanceTimersByTime(updateCheckPeriodMs - 1));
    expect(native.callsOf("plugin:updater|check")).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1));
    await until(() => checks.length === 2, "the periodic check");
    await answerCheck({ value: { rid: 2, version: "1.5.0" } });
    await until(() => label() === "Update auf v1.5.0 verfügbar");
    act(() => vi.advanceTimersByTime(3 * updateCheckPeriodMs));
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, 20)));
    expect(native.callsOf("plugin:updater|check")).toHaveLength(2);
    expect(label()).toBe("Update auf v1.5.0 verfügbar");
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("long texts from the update server", () => {
  /** The classes that keep an element to its lines; jsdom lays nothing out, the browser suite measures. */
  const classesOf = (element: Element | null) => (element?.getAttribute("class") ?? "").split(/\s+/);
  const labelText = () => row().firstElementChild!.firstElementChild!.lastElementChild!;

  test("a failure text is shown whole below a one-line label, broken anywhere, never clamped", async () => {
    // The longest failure text the updater makes: the offered version quoted, cut at 200 characters.
    const message = `Ungültige Update-Beschreibung: „${"7".repeat(200)}…“ ist keine Versionsnummer`;
    render(<Footer />);
    await answerCheck({ reject: message });
    await until(() => label() === "Update-Prüfung fehlgeschlagen");
    const line = row().querySelector("p")!;
    expect(line.textContent).toBe(message);
    expect(classesOf(line)).toContain("wrap-anywhere");
    expect(classesOf(line).filter((name) => /line-clamp|truncate|overflow|max-h|^h-/.test(name))).toEqual([]);
    expect(classesOf(labelText())).toEqual(expect.arrayContaining(["min-w-0", "truncate"]));
    expect(screen.getByRole("button", { name: "Erneut prüfen" })).toBeInTheDocument();
  });

  test("an offered version of 200,000 digits is cut to 200 and the label kept to one line", async () => {
    const digits = "7".repeat(200_000);
    render(<Footer />);
    await answerCheck({ value: { rid: 4, currentVersion: "0.2.3", version: digits, date: null, body: null, rawJson: {} } });
    await until(() => label() !== "Suche nach Updates …");
    expect(label()).toBe(`Update auf v${"7".repeat(200)}… verfügbar`);
    expect(classesOf(labelText())).toEqual(expect.arrayContaining(["min-w-0", "truncate"]));
    expect(screen.getByRole("button", { name: "Installieren und neu starten" })).toBeInTheDocument();
    expect(updaterStatusLabel({ kind: "downloading", version: digits, percent: 5 })).toBe(`Lade v${"7".repeat(200)}… … 5 %`);
    expect(updaterStatusLabel({ kind: "installing", version: "1.4.0" })).toBe("Installiere v1.4.0 …");
  });
});

describe("installing", () => {
  test("a server without size: no bar until Finished, then installing and the restart", async () => {
    await offer("1.4.0");
    await startInstall();
    expect(native.callsOf("plugin:updater|download_and_install")[0]!.args).toEqual({ rid: 3, onEvent: expect.stringMatching(/^__CHANNEL__:/) });
    expect(label()).toBe("Lade v1.4.0 …");
    progress({ event: "Started", data: {} }, { event: "Progress", data: { chunkLength: 4096 } });
    expect(label()).toBe("Lade v1.4.0 …");
    expect(screen.queryByRole("progressbar")).toBeNull();
    progress({ event: "Finished" });
    expect(label()).toBe("Installiere v1.4.0 …");
    expect(screen.queryAllByRole("button").map((b) => b.textContent)).toEqual(["Allgemein: Nach Updates suchen"]);
    await act(async () => download!.settle({ value: null }));
    await until(() => native.callsOf("plugin:process|restart").length === 1, "the restart");
  });

  test.each<[string, number, number[], number[]]>([
    ["1000 bytes in three chunks", 1000, [333, 333, 334], [33, 67, 100]],
    ["more bytes than announced", 1000, [600, 600], [60, 100]],
  ])("%s", async (_name, total, chunks, percents) => {
    await offer();
    await startInstall();
    progress({ event: "Started", data: { contentLength: total } });
    const shown: Array<string | null> = [];
    for (const chunk of chunks) {
      progress({ event: "Progress", data: { chunkLength: chunk } });
      shown.push(screen.getByRole("progressbar", { name: "Download" }).getAttribute("aria-valuenow"));
      expect(label()).toBe(`Lade v1.4.0 … ${shown.at(-1)} %`);
    }
    expect(shown).toEqual(percents.map(String));
  });

  test("the updater's events with the announced size: the bar fills to 100 %, then installing and the restart", async () => {
    await offer("1.4.0");
    await startInstall();
    // As the native updater sends them: the size from the response head, pieces as they come.
    progress({ event: "Started", data: { contentLength: 307200 } });
    expect(screen.queryByRole("progressbar")).toBeNull();
    const seen: string[] = [];
    for (const chunk of [65536, 65536, 131072, 45056]) {
      progress({ event: "Progress", data: { chunkLength: chunk } });
      seen.push(label()!);
    }
    expect(seen).toEqual(["Lade v1.4.0 … 21 %", "Lade v1.4.0 … 43 %", "Lade v1.4.0 … 85 %", "Lade v1.4.0 … 100 %"]);
    const bar = screen.getByRole("progressbar", { name: "Download" });
    expect(bar.getAttribute("aria-valuenow")).toBe("100");
    expect((bar.firstElementChild as HTMLElement).style.width).toBe("100%");
    progress({ event: "Finished" });
    expect(label()).toBe("Installiere v1.4.0 …");
    expect(screen.queryByRole("progressbar")).toBeNull();
    await act(async () => download!.settle({ value: null }));
    await until(() => native.callsOf("plugin:process|restart").length === 1, "the restart");
  });

  test("during the download neither a check by hand nor the timer checks", async () => {
    await offer();
    await startInstall();
    await userEvent.setup().click(screen.getByRole("button", { name: "Allgemein: Nach Updates suchen" }));
    act(() => vi.advanceTimersByTime(updateCheckPeriodMs));
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, 20)));
    expect(native.callsOf("plugin:updater|check")).toHaveLength(1);
    expect(label()).toBe("Lade v1.4.0 …");
  });

  test.each([
    ["the download", { reject: "Signatur passt nicht zur Datei" } as Answer, null],
    ["the restart", { value: null } as Answer, "Neustart nicht möglich"],
  ])("a failure of %s reads \"Update fehlgeschlagen\" and offers only a new check", async (_name, downloadAnswer, restartFailure) => {
    if (restartFailure) native.on("plugin:process|restart", { reject: restartFailure });
    await offer();
    await startInstall();
    await act(async () => download!.settle(downloadAnswer));
    await until(() => label() === "Update fehlgeschlagen");
    expect(row()).toHaveTextContent(restartFailure ?? "Signatur passt nicht zur Datei");
    expect(screen.queryByRole("button", { name: "Installieren und neu starten" })).toBeNull();
    await userEvent.setup().click(screen.getByRole("button", { name: "Erneut prüfen" }));
    await until(() => checks.length === 2);
  });
});

test.each<[UpdaterState, string]>([
  [{ kind: "checking" }, "Suche nach Updates …"],
  [{ kind: "up-to-date" }, "Aktuell"],
  [{ kind: "available", version: "2.0.1" }, "Update auf v2.0.1 verfügbar"],
  [{ kind: "downloading", version: "2.0.1", percent: null }, "Lade v2.0.1 …"],
  [{ kind: "downloading", version: "2.0.1", percent: 0 }, "Lade v2.0.1 … 0 %"],
  [{ kind: "installing", version: "2.0.1" }, "Installiere v2.0.1 …"],
  [{ kind: "error", phase: "check", message: "x" }, "Update-Prüfung fehlgeschlagen"],
  [{ kind: "error", phase: "install", message: "x" }, "Update fehlgeschlagen"],
])("updaterStatusLabel %j", (state, text) => {
  expect(updaterStatusLabel(state)).toBe(text);
});

describe("version", () => {
  function Version() {
    return <output>{JSON.stringify(useAppVersion())}</output>;
  }

  test.each<[string, Answer, unknown]>([
    ["ready", { value: "0.2.3" }, { state: "ready", version: "0.2.3" }],
    ["a failure", { reject: "Command plugin:app|version not allowed by ACL", status: 403 }, { state: "error", message: "Command plugin:app|version not allowed by ACL" }],
  ])("%s", async (_name, answer, state) => {
    native.on("plugin:app|version", answer);
    render(<Version />);
    expect(JSON.parse(screen.getByRole("status").textContent!)).toEqual({ state: "loading" });
    await until(() => JSON.parse(screen.getByRole("status").textContent!).state !== "loading");
    expect(JSON.parse(screen.getByRole("status").textContent!)).toEqual(state);
    expect(native.callsOf("plugin:app|version")).toHaveLength(1);
  });
});
