// The built pages are exactly the embedded page table: three shells, three entry modules,
// the three shared modules, the settings dialog (the one module loaded later), one
// stylesheet and the seven font subsets, with the module graph and shell structure the
// native side and the pages rely on.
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
  ["answer-markdown", new RegExp(`^assets/answer-markdown-${TAG}\\.js$`)],
  ["SettingsModal", new RegExp(`^assets/SettingsModal-${TAG}\\.js$`)],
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
  // Static import statements of a minified module: `import{a as b}from"./x.js";`, `import"./y.js";`.
  for (const match of code.matchAll(/(?:^|[;}\n])import\s*(?:[\w$*{},\s]*?from\s*)?(["'])([^"']+)\1/g)) {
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
  it("holds exactly the eighteen files", () => {
    expect(files).toHaveLength(18);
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
  it("imports exactly the shared modules, relative to the importer, with only the settings body loaded later", () => {
    const base = (name: string) => `./${named.get(name)!.slice("assets/".length)}`;
    const graph: Record<string, string[]> = {
      main: [base("accelerator-keys"), base("src")].sort(),
      overlay: [base("accelerator-keys"), base("answer-markdown"), base("src")].sort(),
      selection: [base("src")],
      "accelerator-keys": [base("src")],
      "answer-markdown": [base("accelerator-keys"), base("src")].sort(),
      SettingsModal: [base("accelerator-keys"), base("answer-markdown"), base("main"), base("src")].sort(),
      src: [],
    };
    for (const [module, imports] of Object.entries(graph)) {
      expect(importsOf(named.get(module)!), module).toEqual(imports);
      const later = [...read(named.get(module)!).matchAll(/\bimport\s*\(\s*[`"']([^`"']+)[`"']\s*\)/g)].map((m) => m[1]);
      expect(later, module).toEqual(module === "main" ? [base("SettingsModal")] : []);
    }
  });

  it("keeps the Markdown rendering out of what the main page loads before its first paint", () => {
    for (const module of ["main", "accelerator-keys", "src"]) {
      expect(read(named.get(module)!), module).not.toMatch(/micromark|mdast/);
    }
    expect(read(named.get("answer-markdown")!)).toMatch(/micromark/);
  });

  it("keeps the settings dialog and its controls out of what the main page loads before its first paint", () => {
    for (const module of ["main", "accelerator-keys", "src"]) {
      expect(read(named.get(module)!), module).not.toMatch(/SelectTrigger|SliderThumb|SwitchThumb|TabsTrigger|DialogContent/);
    }
    expect(read(named.get("SettingsModal")!)).toMatch(/SelectTrigger/);
    expect(read(named.get("SettingsModal")!)).toMatch(/DialogContent/);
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
  const shells: Array<[string, string, string, string]> = [
    ["index.html", "Quorvane", "main", ""],
    ["overlay.html", "Quorvane Overlay", "overlay", ' class="bg-transparent"'],
    ["selection.html", "Quorvane Auswahl", "selection", ' class="overflow-hidden bg-black"'],
  ];

  // No module preload links: the web process keeps no memory cache, so a preloaded module
  // was served a second time for its import.
  it.each(shells)("%s has the fixed structure", (shell, title, entry, bodyClass) => {
    const expected = [
      "<!doctype html>",
      '<html lang="de" class="dark">',
      "  <head>",
      '    <meta charset="UTF-8" />',
      '    <meta name="viewport" content="width=device-width, initial-scale=1.0" />',
      `    <title>${title}</title>`,
      `    <script type="module" crossorigin src="/${named.get(entry)}"></script>`,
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

describe("stylesheet", () => {
  it("declares the seven subsets of the variable typeface with the built font names", () => {
    const css = read(named.get("stylesheet")!);
    const faces = css.match(/@font-face\{[^}]*\}/g) ?? [];
    expect(faces).toHaveLength(7);
    for (const face of faces) {
      expect(face).toMatch(/font-family:"?Inter Variable"?/);
      expect(face).toContain("font-weight:100 900");
      expect(face).toContain("font-display:swap");
      expect(face).toContain('format("woff2-variations")');
      const url = /url\(\/(assets\/[^)]+)\)/.exec(face)?.[1];
      expect(url && files.includes(url), url).toBe(true);
    }
  });

  it.each(["keycap-surface", "text-halo", "bg-hud", "border-hud-border", "bg-tint-success", "bg-tint-destructive"])(
    "defines the class %s",
    (name) => {
      expect(read(named.get("stylesheet")!)).toContain(`.${name}{`);
    },
  );
});
