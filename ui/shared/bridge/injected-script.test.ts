// The callback registry the window shell injects into every page (src/shell/bridge_script.js),
// run here as the shell runs it: messages gathered into one script, each handed on its own.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { Channel } from "./invoke";

const injected = readFileSync(resolve(__dirname, "../../../src/shell/bridge_script.js"), "utf8");

interface Notes {
  count: number;
  first: Array<{ handler: number; error: string; event?: string }>;
}

/** Runs one script of messages as the window sends it, and answers what it evaluates to. */
function runScript(messages: Array<[number, unknown]>): Notes | null {
  const calls = messages.map(([id, message]) => `d(${id},${JSON.stringify(message)});`).join("");
  const script = `(function(h){var d=h.deliver;${calls}return h.failures();})(window.__TL_IPC__);`;
  return new Function(`return ${script}`)() as Notes | null;
}

beforeAll(() => {
  new Function(injected)();
});

describe("the injected bridge script", () => {
  it("hands the messages after a throwing handler on, in order, and notes the throw", () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    const got: Array<[string, number]> = [];
    const throwing = new Channel<{ n: number }>((m) => {
      got.push(["a", m.n]);
      if (m.n === 2) throw new TypeError(`kaputt bei ${m.n}`);
    });
    const other = new Channel<{ n: number }>((m) => got.push(["b", m.n]));
    const notes = runScript([
      [throwing.id, { n: 1 }],
      [throwing.id, { n: 2 }],
      [other.id, { n: 3 }],
      [throwing.id, { n: 4 }],
      [throwing.id, { n: 5 }],
    ]);
    expect(got).toEqual([
      ["a", 1],
      ["a", 2],
      ["b", 3],
      ["a", 4],
      ["a", 5],
    ]);
    expect(notes).toEqual({ count: 1, first: [{ handler: throwing.id, error: "TypeError: kaputt bei 2" }] });
    expect(consoleError).toHaveBeenCalledTimes(1);
    expect(consoleError).toHaveBeenCalledWith(`message handler ${throwing.id} failed:`, expect.any(TypeError));
    // A script whose handlers all return notes nothing: the notes went with the last answer.
    expect(runScript([[other.id, { n: 6 }]])).toBeNull();
    throwing.close();
    other.close();
  });

  it("notes the first eight throws of a script with the event they came with, and counts them all", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const got: number[] = [];
    const channel = new Channel<{ event: string; payload: number }>((m) => {
      got.push(m.payload);
      if (m.payload % 2 === 0) throw m.payload === 0 ? "x".repeat(5000) : new Error(`Fehler ${m.payload}`);
    });
    const notes = runScript(Array.from({ length: 40 }, (_, n): [number, unknown] => [channel.id, { event: "test://tick", id: 1, payload: n }]));
    expect(got).toEqual(Array.from({ length: 40 }, (_, n) => n));
    expect(notes!.count).toBe(20);
    expect(notes!.first).toHaveLength(8);
    // A thrown text of any length is noted by its first 1,000 characters.
    expect(notes!.first[0]).toEqual({ handler: channel.id, error: `${"x".repeat(1000)}…`, event: "test://tick" });
    expect(notes!.first[7]).toEqual({ handler: channel.id, error: "Error: Fehler 14", event: "test://tick" });
    channel.close();
  });
});
