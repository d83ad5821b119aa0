// A small page server on 127.0.0.1 for the browser tests: serves the built pages with the
// program's content security policy and puts the harness scripts (error probe, scenario,
// fake native side) in front of each page's entry module.
import { readFileSync, existsSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

/** The policy the window shell sends with every page (without its injected-script hashes). */
export const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "connect-src ipc: ipc://localhost",
  "font-src 'self' data:",
  "img-src 'self' data: blob:",
  "script-src 'self'",
  "style-src 'self' 'unsafe-inline'",
].join("; ");

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
  ".json": "application/json",
};

const HARNESS_DIR = fileURLToPath(new URL("./harness/", import.meta.url));

export type Answer =
  | { value: unknown }
  | { bytesBase64: string }
  | { reject: unknown; status?: number }
  | { networkError: string }
  | { defer: true }
  /** Chosen by one argument of the call: `cases[args[byArg]]`, else `otherwise`. */
  | { byArg: string; cases: Record<string, Answer>; otherwise: Answer };

/** Answers of the fake native side by command name; a list is served in order, its last entry repeating. */
export interface Scenario {
  answers: Record<string, Answer | Answer[]>;
}

export class PageServer {
  scenario: Scenario = { answers: {} };
  private constructor(
    private readonly server: Server,
    readonly origin: string,
  ) {}

  static async start(distDir: string): Promise<PageServer> {
    let self: PageServer | undefined;
    const server = createServer((request, response) => {
      const url = new URL(request.url ?? "/", "http://127.0.0.1");
      const send = (status: number, body: string | Buffer, type: string, extra: Record<string, string> = {}) => {
        response.writeHead(status, { "Content-Type": type, "Cache-Control": "no-store", ...extra });
        response.end(body);
      };
      if (url.pathname === "/__harness/scenario.js") {
        const json = JSON.stringify(self?.scenario ?? { answers: {} });
        send(200, `window.__TL_SCENARIO__ = ${json};\n`, CONTENT_TYPES[".js"]!);
        return;
      }
      if (url.pathname.startsWith("/__harness/")) {
        const file = join(HARNESS_DIR, url.pathname.slice("/__harness/".length));
        if (file.startsWith(HARNESS_DIR) && existsSync(file)) {
          send(200, readFileSync(file), CONTENT_TYPES[extname(file)] ?? "application/octet-stream");
        } else {
          send(404, "not found", "text/plain");
        }
        return;
      }
      let path = decodeURIComponent(url.pathname).replace(/\/$/, "");
      if (path === "") path = "/index.html";
      let file = normalize(join(distDir, path));
      if (!file.startsWith(distDir) || !existsSync(file) || statSync(file).isDirectory()) {
        file = existsSync(`${file}.html`) ? `${file}.html` : join(distDir, "index.html");
      }
      const type = CONTENT_TYPES[extname(file)] ?? "application/octet-stream";
      if (extname(file) === ".html") {
        const html = readFileSync(file, "utf8").replace(
          /(<\/title>\n)/,
          "$1" +
            '    <script src="/__harness/probe.js"></script>\n' +
            '    <script src="/__harness/scenario.js"></script>\n' +
            '    <script src="/__harness/fake-native.js"></script>\n',
        );
        send(200, html, type, { "Content-Security-Policy": CONTENT_SECURITY_POLICY });
        return;
      }
      send(200, readFileSync(file), type);
    });
    await new Promise<void>((resolve, reject) => {
      server.once("error", reject);
      server.listen(0, "127.0.0.1", () => resolve());
    });
    const address = server.address();
    const port = typeof address === "object" && address ? address.port : 0;
    self = new PageServer(server, `http://127.0.0.1:${port}`);
    return self;
  }

  close(): Promise<void> {
    return new Promise((resolve) => {
      this.server.closeAllConnections();
      this.server.close(() => resolve());
    });
  }
}
