import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SelectionPort } from "./port";
import { SelectionView } from "./SelectionView";
import type { SelectionResult } from "./types";

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A port whose events the test sends and whose commands it records. */
function fakePort() {
  let start: (id: number) => void = () => {};
  let end: (id: number) => void = () => {};
  const finished: Array<[number, SelectionResult]> = [];
  const shown: number[] = [];
  const unsubscribed: string[] = [];
  // The subscriptions in place at each ready sign.
  const readySigns: string[][] = [];
  let subscribed: string[] = [];
  const port: SelectionPort = {
    onStart: async (handler) => {
      start = handler;
      subscribed.push("start");
      return () => unsubscribed.push("start");
    },
    onEnd: async (handler) => {
      end = handler;
      subscribed.push("end");
      return () => unsubscribed.push("end");
    },
    ready: vi.fn(async () => {
      readySigns.push([...subscribed].sort());
      subscribed = [];
    }),
    image: async () => new ArrayBuffer(0),
    show: vi.fn(async (id: number) => {
      shown.push(id);
    }),
    finish: vi.fn(async (id: number, result: SelectionResult) => {
      finished.push([id, result]);
      return true;
    }),
  };
  return {
    port,
    finished,
    shown,
    unsubscribed,
    readySigns,
    start: (id: number) => act(async () => start(id)),
    end: (id: number) => act(async () => end(id)),
  };
}

function frames(count: number): Promise<void> {
  const next = () =>
    new Promise<void>((resolve) =>
      typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => resolve()) : setTimeout(resolve, 0),
    );
  return Array.from({ length: count }).reduce<Promise<void>>((p) => p.then(next), Promise.resolve());
}

/** A picture loader whose loads the test settles one by one. */
function fakeLoader() {
  const loads = new Map<number, Deferred<HTMLImageElement>>();
  const decoded = new Map<number, HTMLImageElement>();
  const load = (_port: SelectionPort, id: number) => {
    const d = deferred<HTMLImageElement>();
    loads.set(id, d);
    return d.promise;
  };
  return {
    load,
    decoded,
    /** Resolves the load, then lets two frames pass (unless `paint` is false). */
    settle: async (id: number, paint = true) => {
      await act(async () => {
        const image = new Image();
        image.src = `blob:capture-${id}`;
        decoded.set(id, image);
        loads.get(id)!.resolve(image);
      });
      if (paint) await act(() => frames(2));
    },
    fail: (id: number, reason: unknown) => act(async () => loads.get(id)!.reject(reason)),
  };
}

let revoked: string[];

beforeEach(() => {
  revoked = [];
  vi.spyOn(URL, "revokeObjectURL").mockImplementation((url: string) => {
    revoked.push(url);
  });
});

afterEach(() => {
  vi.restoreAllMocks();
});

const picture = () => screen.queryByAltText("Eingefrorener Bildschirm") as HTMLImageElement | null;

async function mount() {
  const native = fakePort();
  const loader = fakeLoader();
  const view = render(<SelectionView port={native.port} loadImage={loader.load} />);
  await act(async () => {});
  return { native, loader, view };
}

describe("SelectionView", () => {
  it("shows nothing until a picture is decoded, then shows it and asks to show the window", async () => {
    const { native, loader, view } = await mount();
    expect(view.container.innerHTML).toBe("");
    await native.start(3);
    expect(picture()).toBeNull();
    expect(native.shown).toEqual([]);
    await loader.settle(3);
    expect(picture()!.getAttribute("src")).toBe("blob:capture-3");
    // The element the loader decoded is shown itself, so the engine does not decode again.
    expect(picture()).toBe(loader.decoded.get(3));
    expect(screen.getByRole("main", { name: "Bereich auswählen" })).toBeInTheDocument();
    expect(screen.getByRole("note", { name: "Bereich ziehen · Esc oder Rechtsklick bricht ab" })).toHaveTextContent(
      "Bereich ziehen · Esc oder Rechtsklick bricht ab",
    );
    expect(native.shown).toEqual([3]);
  });

  it("asks to show the window only once the frame with the new picture is painted", async () => {
    const { native, loader } = await mount();
    await native.start(4);
    await loader.settle(4, false);
    expect(picture()!.getAttribute("src")).toBe("blob:capture-4");
    expect(native.shown).toEqual([]);
    await act(() => frames(2));
    expect(native.shown).toEqual([4]);
  });

  it("drops a picture that finished loading after a newer start", async () => {
    const { native, loader } = await mount();
    await native.start(1);
    await native.start(2);
    await loader.settle(2);
    await loader.settle(1);
    expect(picture()!.getAttribute("src")).toBe("blob:capture-2");
    expect(revoked).toEqual(["blob:capture-1"]);
    expect(native.shown).toEqual([2]);
  });

  it("drops a picture whose selection ended while it loaded", async () => {
    const { native, loader } = await mount();
    await native.start(1);
    await native.end(1);
    await loader.settle(1);
    expect(picture()).toBeNull();
    expect(revoked).toEqual(["blob:capture-1"]);
    expect(native.shown).toEqual([]);
  });

  it("goes blank on the end of the shown capture only", async () => {
    const { native, loader } = await mount();
    await native.start(4);
    await loader.settle(4);
    await native.end(3);
    expect(picture()).not.toBeNull();
    await native.end(4);
    expect(picture()).toBeNull();
    expect(revoked).toEqual(["blob:capture-4"]);
  });

  it("replaces the shown picture with the next one and revokes the old URL", async () => {
    const { native, loader } = await mount();
    await native.start(1);
    await loader.settle(1);
    await native.start(2);
    await loader.settle(2);
    expect(picture()!.getAttribute("src")).toBe("blob:capture-2");
    expect(revoked).toEqual(["blob:capture-1"]);
    expect(native.shown).toEqual([1, 2]);
  });

  it.each([
    ["a rejected picture", "Aufnahme 5 ist nicht mehr vorhanden (aktuell: 6)", "Aufnahme 5 ist nicht mehr vorhanden (aktuell: 6)"],
    ["an undecodable picture", "Bild 5 nicht dekodierbar: kaputt", "Bild 5 nicht dekodierbar: kaputt"],
    ["an error object", new TypeError("weg"), "TypeError: weg"],
  ])("finishes as failed on %s", async (_name, reason, message) => {
    const { native, loader } = await mount();
    await native.start(5);
    await loader.fail(5, reason);
    expect(native.finished).toEqual([[5, { kind: "failed", message }]]);
    expect(picture()).toBeNull();
  });

  it("finishes as failed when the window cannot be shown", async () => {
    const { native, loader } = await mount();
    native.port.show = async () => {
      throw "Auswahl 7 endete beim Einblenden";
    };
    await native.start(7);
    await loader.settle(7);
    await act(async () => {});
    expect(native.finished).toEqual([[7, { kind: "failed", message: "Auswahl 7 endete beim Einblenden" }]]);
  });

  it("cancels with Esc and with a right click, but only while a picture is shown", async () => {
    const { native, loader } = await mount();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(native.finished).toEqual([]);
    await native.start(8);
    await loader.settle(8);
    fireEvent.keyDown(window, { key: "Enter" });
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.contextMenu(screen.getByRole("main"));
    expect(native.finished).toEqual([
      [8, { kind: "cancelled" }],
      [8, { kind: "cancelled" }],
    ]);
  });

  it("keeps the released rectangle drawn and still until the selection ends", async () => {
    const { native, loader } = await mount();
    let finish!: Deferred<boolean>;
    native.port.finish = vi.fn((id: number, result: SelectionResult) => {
      native.finished.push([id, result]);
      finish = deferred<boolean>();
      return finish.promise;
    });
    await native.start(11);
    await loader.settle(11);
    const image = picture()!;
    for (const [name, value] of [["clientWidth", 100], ["clientHeight", 50], ["naturalWidth", 200], ["naturalHeight", 100]] as const)
      Object.defineProperty(image, name, { configurable: true, value });
    const area = screen.getByRole("main");
    const rect = () => screen.queryByTestId("selection-rect")?.getAttribute("style") ?? null;
    const hint = () => screen.queryByRole("note");
    expect(hint()).not.toBeNull();
    act(() => {
      fireEvent.pointerDown(area, { button: 0, clientX: 10, clientY: 10, pointerId: 1 });
    });
    act(() => {
      fireEvent.pointerMove(area, { clientX: 40, clientY: 30, pointerId: 1 });
    });
    const drawn = rect();
    expect(drawn).not.toBeNull();
    expect(hint()).toBeNull();
    act(() => {
      fireEvent.pointerUp(area, { clientX: 40, clientY: 30, pointerId: 1 });
    });
    expect(native.finished).toEqual([[11, { kind: "selected", rect: { x: 20, y: 20, width: 60, height: 40 } }]]);
    act(() => {
      fireEvent.pointerMove(area, { clientX: 90, clientY: 45, pointerId: 1 });
    });
    expect(rect()).toBe(drawn);
    await act(async () => finish.reject("Kanal zu"));
    expect(rect()).toBeNull();
    expect(hint()).not.toBeNull();
    expect(screen.getByRole("alert")).toHaveTextContent("Auswahl ließ sich nicht beenden: Kanal zu");
  });

  it("shows a failed finish until the next picture", async () => {
    const { native, loader } = await mount();
    native.port.finish = async () => {
      throw "Kanal zu";
    };
    await native.start(9);
    await loader.settle(9);
    await act(async () => {
      fireEvent.keyDown(window, { key: "Escape" });
    });
    expect(screen.getByRole("alert")).toHaveTextContent("Auswahl ließ sich nicht beenden: Kanal zu — Kürzel erneut drücken.");
    expect(picture()).not.toBeNull();
    await native.start(10);
    await loader.settle(10);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("releases both subscriptions and the shown URL when it goes", async () => {
    const { native, loader, view } = await mount();
    await native.start(2);
    await loader.settle(2);
    view.unmount();
    expect(native.unsubscribed.sort()).toEqual(["end", "start"]);
    expect(revoked).toEqual(["blob:capture-2"]);
  });

  it("logs a subscription that could not be made", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const native = fakePort();
    native.port.onEnd = async () => {
      throw "Command plugin:event|listen not allowed by ACL";
    };
    render(<SelectionView port={native.port} loadImage={fakeLoader().load} />);
    await act(async () => {});
    expect(errors).toHaveBeenCalledWith("Auswahl-Ereignis end nicht verbunden", "Command plugin:event|listen not allowed by ACL");
    expect(native.readySigns).toEqual([["start"]]);  // ready all the same, once both settled
  });

  it("says it is ready once both subscriptions came about, whichever comes last", async () => {
    const native = fakePort();
    const late = deferred<void>();
    const onEnd = native.port.onEnd;
    native.port.onEnd = async (handler) => {
      await late.promise;
      return onEnd(handler);
    };
    render(<SelectionView port={native.port} loadImage={fakeLoader().load} />);
    await act(async () => {});
    expect(native.readySigns).toEqual([]);
    await act(async () => late.resolve());
    expect(native.readySigns).toEqual([["end", "start"]]);
  });

  it("logs a refused ready sign", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const native = fakePort();
    native.port.ready = async () => {
      throw "Command plugin:event|ready not allowed by ACL";
    };
    render(<SelectionView port={native.port} loadImage={fakeLoader().load} />);
    await act(async () => {});
    expect(errors).toHaveBeenCalledWith("Auswahl-Ereignisse nicht freigegeben", "Command plugin:event|ready not allowed by ACL");
  });
});
