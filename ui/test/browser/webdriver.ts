// A small W3C WebDriver client for WebKitGTK: starts Debian's WebKitWebDriver on 127.0.0.1,
// opens a classic session of MiniBrowser in automation mode (no BiDi) and speaks the plain
// HTTP protocol. Nothing is downloaded.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { createServer } from "node:net";

const MINIBROWSER_CANDIDATES = [
  "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
  "/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
  "/usr/libexec/webkit2gtk-4.1/MiniBrowser",
];

const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

export type ElementRef = { [ELEMENT_KEY]: string };

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type PointerAction =
  | { type: "pointerMove"; x: number; y: number; origin?: "viewport" | "pointer" | ElementRef; duration?: number }
  | { type: "pointerDown"; button: number }
  | { type: "pointerUp"; button: number }
  | { type: "pause"; duration: number };

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      server.close(() => resolve(port));
    });
  });
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export class WebDriverError extends Error {
  constructor(
    readonly error: string,
    message: string,
  ) {
    super(`${error}: ${message}`);
    this.name = "WebDriverError";
  }
}

class Driver {
  constructor(
    readonly process: ChildProcess,
    readonly base: string,
    private readonly log: string[],
  ) {}

  async request<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json; charset=utf-8" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    let parsed: { value?: unknown } = {};
    try {
      parsed = text ? (JSON.parse(text) as { value?: unknown }) : {};
    } catch {
      throw new WebDriverError("invalid response", `${response.status} ${text.slice(0, 200)}`);
    }
    const value = parsed.value as { error?: string; message?: string } | undefined;
    if (!response.ok || (value && typeof value === "object" && typeof value.error === "string")) {
      throw new WebDriverError(value?.error ?? `HTTP ${response.status}`, value?.message ?? text.slice(0, 500));
    }
    return parsed.value as T;
  }

  output(): string {
    return this.log.join("");
  }
}

async function startDriver(): Promise<Driver> {
  let lastError: unknown;
  for (let attempt = 0; attempt < 5; attempt++) {
    const port = await freePort();
    const log: string[] = [];
    const child = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
      stdio: ["ignore", "pipe", "pipe"],
    });
    child.stdout?.on("data", (chunk: Buffer) => log.push(chunk.toString()));
    child.stderr?.on("data", (chunk: Buffer) => log.push(chunk.toString()));
    const driver = new Driver(child, `http://127.0.0.1:${port}`, log);
    for (let i = 0; i < 100 && child.exitCode === null; i++) {
      try {
        await driver.request("GET", "/status");
        return driver;
      } catch (error) {
        lastError = error;
        await sleep(50);
      }
    }
    child.kill("SIGTERM");
    lastError = new Error(`WebKitWebDriver did not start on port ${port}: ${log.join("")} ${String(lastError)}`);
  }
  throw lastError;
}

export function miniBrowserPath(): string {
  const found = MINIBROWSER_CANDIDATES.find((path) => existsSync(path));
  if (!found) throw new Error("MiniBrowser not found (Debian package webkit2gtk-driver / libwebkit2gtk-4.1)");
  return found;
}

/** One browser session; `close` ends the session and the driver. */
export class Session {
  private wheelSum = 0;

  private constructor(
    private readonly driver: Driver,
    readonly id: string,
  ) {}

  static async start(): Promise<Session> {
    const driver = await startDriver();
    try {
      const created = await driver.request<{ sessionId: string }>("POST", "/session", {
        capabilities: {
          alwaysMatch: {
            browserName: "MiniBrowser",
            "webkitgtk:browserOptions": { binary: miniBrowserPath(), args: ["--automation"] },
          },
        },
      });
      return new Session(driver, created.sessionId);
    } catch (error) {
      driver.process.kill("SIGTERM");
      throw new Error(`no WebDriver session: ${String(error)}\n${driver.output()}`);
    }
  }

  private cmd<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
    return this.driver.request<T>(method, `/session/${this.id}${path}`, body);
  }

  navigate(url: string): Promise<unknown> {
    return this.cmd("POST", "/url", { url });
  }

  /** Runs a function body in the page; `arguments` holds the args. */
  execute<T = unknown>(script: string, args: unknown[] = []): Promise<T> {
    return this.cmd<T>("POST", "/execute/sync", { script, args });
  }

  /** Runs a function body whose last argument is the callback that ends it. */
  executeAsync<T = unknown>(script: string, args: unknown[] = []): Promise<T> {
    return this.cmd<T>("POST", "/execute/async", { script, args });
  }

  find(css: string): Promise<ElementRef> {
    return this.cmd<ElementRef>("POST", "/element", { using: "css selector", value: css });
  }

  rect(element: ElementRef): Promise<Rect> {
    return this.cmd<Rect>("GET", `/element/${element[ELEMENT_KEY]}/rect`);
  }

  windowRect(): Promise<Rect> {
    return this.cmd<Rect>("GET", "/window/rect");
  }

  setWindowRect(rect: Partial<Rect>): Promise<Rect> {
    return this.cmd<Rect>("POST", "/window/rect", rect);
  }

  pointer(actions: PointerAction[]): Promise<unknown> {
    return this.cmd("POST", "/actions", {
      actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }],
    });
  }

  keys(text: string): Promise<unknown> {
    const actions = [...text].flatMap((key) => [
      { type: "keyDown", value: key },
      { type: "keyUp", value: key },
    ]);
    return this.cmd("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  }

  /** Keys pressed together, in order, and released in the reverse order (WebDriver key values). */
  chord(...keys: string[]): Promise<unknown> {
    const actions = [...keys.map((value) => ({ type: "keyDown", value })), ...keys.reverse().map((value) => ({ type: "keyUp", value }))];
    return this.cmd("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  }

  /** Turns the mouse wheel at a point of the viewport by `deltaY` px (positive: down), over `duration` ms. */
  wheel(x: number, y: number, deltaY: number, duration = 0): Promise<unknown> {
    // The driver keeps the delta asked for last in the session and turns the wheel by the new
    // one less that: ask for the sum of all turns.
    this.wheelSum += deltaY;
    return this.cmd("POST", "/actions", {
      actions: [{ type: "wheel", id: "wheel", actions: [{ type: "scroll", x, y, deltaX: 0, deltaY: this.wheelSum, duration }] }],
    });
  }

  /** A PNG picture of the page's view as the engine draws it. */
  async screenshot(): Promise<Uint8Array> {
    return Buffer.from(await this.cmd<string>("GET", "/screenshot"), "base64");
  }

  releaseActions(): Promise<unknown> {
    return this.cmd("DELETE", "/actions");
  }

  /** Polls `script` (a function body returning a value) until it is truthy. */
  async waitFor<T>(script: string, args: unknown[] = [], what = script, timeoutMs = 15_000): Promise<T> {
    const deadline = Date.now() + timeoutMs;
    let last: unknown;
    for (;;) {
      last = await this.execute<T>(script, args);
      if (last) return last as T;
      if (Date.now() > deadline) throw new Error(`waited in vain for ${what} (last: ${JSON.stringify(last)})`);
      await sleep(50);
    }
  }

  async close(): Promise<void> {
    try {
      await this.cmd("DELETE", "");
    } catch {
      // The driver goes anyway.
    }
    const exited = new Promise<void>((resolve) => {
      if (this.driver.process.exitCode !== null) resolve();
      else this.driver.process.once("exit", () => resolve());
    });
    this.driver.process.kill("SIGTERM");
    await Promise.race([exited, sleep(5_000)]);
    if (this.driver.process.exitCode === null) this.driver.process.kill("SIGKILL");
  }
}
