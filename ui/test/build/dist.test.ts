// The built pages are exactly the embedded page table: three shells, three entry modules,
// the two shared modules, one stylesheet and the seven font subsets, with the module graph
// and shell structure the native side and the pages rely on. Nothing loads later on demand.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { distDir, listFiles } from "./dist";

const TAG = "[A-Za-z0-9_-]{8}";

const expectedAssets: Array<[string, RegExp]> = [
  ["main", new RegExp(`^assets/main-${TAG}\\.js$`)],
  ["overlay", new RegExp(`^assets/overlay-${TAG}\\.js$`)],
  ["selection", new RegExp(`^assets/selection-${TAG}\\.js$`)],
  ["src", new RegExp(`^assets/src-${TAG}\\.js$`)],
  ["accelerator-keys", new RegExp(`^assets/accelerator-keys-${TAG}\\.js$`)],
  ["stylesheet", new RegExp(`^assets/src-${TAG}\\.css$`)],
];

const fontSizes: Record<string, number> = {
  latin: 48256,
  "latin-ext": 85068,
  cyrillic: 18748,
  "cyrillic-ext": 25960,
  greek: 18996,
  "greek-ext": 11232,
  vietnamese: 10252,
};

let dir: string;
let files: string[];
const named = new Map<string, string>();

function read(path: string): string {
  return readFileSync(join(dir, path), "utf8");
}

/** Static imports of a module, as the file names they name. */
function importsOf(path: string): string[] {
  const code = read(path);
  const found = new Set<string>();
  // Static import statements of a minified module: `import{a as b}from"./x.js";`, `import"./y.js";`,
  // and re-exports: `export{c}from"./z.js";`.
  for (const match of code.matchAll(/(?:^|[;}\n])(?:import|export)\s*(?:[\w$*{},\s]*?from\s*)?(["'])([^"']+)\1/g)) {
    found.add(match[2]!);
  }
  return [...found].sort();
}

beforeAll(() => {
  dir = distDir();
  if (!existsSync(join(dir, "index.html"))) {
    throw new Error(`no built pages in ${dir}: run \`npm run build\` in ui/ (or set TL_UI_DIST)`);
  }
  files = listFiles(dir);
  for (const [name, pattern] of expectedAssets) {
    const hit = files.filter((file) => pattern.test(file));
    if (hit.length === 1) named.set(name, hit[0]!);
  }
});

describe("page table files", () => {
  it("holds exactly the sixteen files", () => {
    expect(files).toHaveLength(16);
    const fonts = Object.keys(fontSizes).map(
      (subset) => new RegExp(`^assets/inter-${subset}-wght-normal-${TAG}\\.woff2$`),
    );
    const patterns = [/^index\.html$/, /^overlay\.html$/, /^selection\.html$/, ...expectedAssets.map(([, p]) => p), ...fonts];
    const unmatched = files.filter((file) => !patterns.some((p) => p.test(file)));
    expect(unmatched).toEqual([]);
    for (const pattern of patterns) expect(files.filter((f) => pattern.test(f)), String(pattern)).toHaveLength(1);
  });

  it("ships the font subsets byte for byte", () => {
    for (const [subset, size] of Object.entries(fontSizes)) {
      const file = files.find((f) => f.startsWith(`assets/inter-${subset}-wght-normal-`));
      expect(file, subset).toBeDefined();
      expect(readFileSync(join(dir, file!)).length, subset).toBe(size);
    }
  });
});

describe("module graph", () => {
  it("imports exactly the shared modules, relative to the importer, and nothing on demand", () => {
    const base = (name: string) => `./${named.get(name)!.slice("assets/".length)}`;
    const graph: Record<string, string[]> = {
      main: [base("src"), base("accelerator-keys")],
      overlay: [base("src"), base("accelerator-keys")],
      selection: [base("src")],
      "accelerator-keys": [base("src")],
      src: [],
    };
    for (const [module, imports] of Object.entries(graph)) {
      const code = read(named.get(module)!);
      expect(importsOf(named.get(module)!), module).toEqual([...imports].sort());
      // A dynamic import in any form: import("./x.js"), import(name), import (…).
      expect(code.match(/(?<![\w$.])import\s*\(/g) ?? [], module).toEqual([]);
    }
  });

  it("holds the settings dialog in the main module and the Markdown rendering in the shared settings module", () => {
    const dialog = /SelectTrigger|SliderThumb|SwitchThumb|TabsTrigger|DialogContent/;
    expect(read(named.get("main")!)).toMatch(dialog);
    expect(read(named.get("accelerator-keys")!)).toMatch(/bullet_list_open/);
    for (const module of ["overlay", "selection", "src", "accelerator-keys"]) {
      expect(read(named.get(module)!), module).not.toMatch(dialog);
    }
    for (const module of ["main", "overlay", "selection", "src"]) {
      expect(read(named.get(module)!), module).not.toMatch(/bullet_list_open/);
    }
  });

  // One character beyond Latin-1 makes the engine keep a whole script as 16-bit text: twice
  // the memory, and slower to scan at start and at each function's first call.
  it("writes every script in ASCII, the page's texts as escapes", () => {
    for (const [module] of expectedAssets.filter(([name]) => name !== "stylesheet")) {
      const code = read(named.get(module)!);
      expect(code.match(/[^\x00-\x7f]/g) ?? [], module).toEqual([]);
    }
    expect(read(named.get("main")!)).toContain("Schlie\\u00DFen");
  });

  it("keeps the settings code out of the selection page", () => {
    const selectionCode = read(named.get("selection")!);
    expect(selectionCode).not.toContain("accelerator-keys-");
  });
});

describe("page shells", () => {
  const shells: Array<[string, string, string, string[], string]> = [
    ["index.html", "Quorvane", "main", ["src", "accelerator-keys"], ""],
    ["overlay.html", "Quorvane Overlay", "overlay", ["src", "accelerator-keys"], ' class="bg-transparent"'],
    ["selection.html", "Quorvane Auswahl", "selection", ["src"], ' class="overflow-hidden bg-black"'],
  ];

  // Entry module, then a preload link for each shared module the entry imports, in the
  // table's order, then the stylesheet.
  it.each(shells)("%s has the fixed structure", (shell, title, entry, preloads, bodyClass) => {
    const expected = [
      "<!doctype html>",
      '<html lang="de" class="dark">',
      "  <head>",
      '    <meta charset="UTF-8" />',
      '    <meta name="viewport" content="width=device-width, initial-scale=1.0" />',
      `    <title>${title}</title>`,
      `    <script type="module" crossorigin src="/${named.get(entry)}"></script>`,
      ...preloads.map((module) => `    <link rel="modulepreload" crossorigin href="/${named.get(module)}">`),
      `    <link rel="stylesheet" crossorigin href="/${named.get("stylesheet")}">`,
      "  </head>",
      `  <body${bodyClass}>`,
      '    <div id="root"></div>',
      "  </body>",
      "</html>",
      "",
    ].join("\n");
    expect(read(shell)).toBe(expected);
  });
});

// The characters each subset file serves: any character outside all seven is drawn in the
// system's sans-serif font that follows the typeface in the page's font stack.
const subsetRanges: Record<string, string> = {
  "cyrillic-ext": "460-52F,1C80-1C8A,20B4,2DE0-2DFF,A640-A69F,FE2E-FE2F",
  cyrillic: "301,400-45F,490-491,4B0-4B1,2116",
  "greek-ext": "1F00-1FFF",
  greek: "370-377,37A-37F,384-38A,38C,38E-3A1,3A3-3FF",
  vietnamese: "102-103,110-111,128-129,168-169,1A0-1A1,1AF-1B0,300-301,303-304,308-309,323,329,1EA0-1EF9,20AB",
  "latin-ext":
    "100-2BA,2BD-2C5,2C7-2CC,2CE-2D7,2DD-2FF,304,308,329,1D00-1DBF,1E00-1E9F,1EF2-1EFF,2020,20A0-20AB,20AD-20C0," +
    "2113,2C60-2C7F,A720-A7FF",
  latin: "0-FF,131,152-153,2BB-2BC,2C6,2DA,2DC,304,308,329,2000-206F,20AC,2122,2191,2193,2212,2215,FEFF,FFFD",
};

/** A unicode-range value as "lo-hi" or "cp" items in hexadecimal; "U+1F??" is "1F00-1FFF". */
function unicodeRanges(value: string): string {
  return value
    .split(",")
    .map((item) => {
      const [lo, hi = lo] = item.trim().replace(/^U\+/i, "").split("-") as [string, string?];
      const from = parseInt(lo.replaceAll("?", "0"), 16).toString(16).toUpperCase();
      const to = parseInt(hi.replaceAll("?", "F"), 16).toString(16).toUpperCase();
      return from === to ? from : `${from}-${to}`;
    })
    .join(",");
}

describe("stylesheet", () => {
  it("declares the seven subsets of the variable typeface with the built font names and their characters", () => {
    const css = read(named.get("stylesheet")!);
    const faces = css.match(/@font-face\{[^}]*\}/g) ?? [];
    expect(faces).toHaveLength(7);
    const declared: Record<string, string> = {};
    for (const face of faces) {
      expect(face).toMatch(/font-family:"?Inter Variable"?/);
      expect(face).toContain("font-weight:100 900");
      expect(face).toContain("font-display:swap");
      expect(face).toContain('format("woff2-variations")');
      const url = /url\(\/(assets\/[^)]+)\)/.exec(face)?.[1];
      expect(url && files.includes(url), url).toBe(true);
      const subset = /^assets\/inter-(.+)-wght-normal-/.exec(url!)?.[1] ?? url!;
      declared[subset] = unicodeRanges(/unicode-range:([^;}]*)/.exec(face)?.[1] ?? "");
    }
    expect(declared).toEqual(subsetRanges);
  });

  it.each(["keycap-surface", "text-halo", "bg-hud", "border-hud-border", "bg-tint-success", "bg-tint-destructive"])(
    "defines the class %s",
    (name) => {
      expect(read(named.get("stylesheet")!)).toContain(`.${name}{`);
    },
  );
});
