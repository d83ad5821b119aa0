// The native side of the main page for its unit tests, on the shared transport fake: the
// settings store with its change notices, event subscriptions, the shortcut commands and
// process control. Commands not configured here reject as unknown, as an old program would.
import { canonicalAccelerator, defaultSettings, type Settings } from "../../shared/settings";
import { FakeNative, type Answer } from "../../test/support/fakeNative";

export interface Listener {
  id: number;
  event: string;
  target: unknown;
  handler: number;
}

export type ProbeAnswer = Record<string, unknown>;

export const storeRid = 1;
export const storePath = "/home/u/.local/share/de.qelvani.tessaloop/settings.json";

export class MainNative {
  readonly fake = new FakeNative();
  /** The open store's value under "settings" (undefined: absent). */
  stored: unknown;
  /** The file's value under "settings", as last saved. */
  file: unknown;
  listeners: Listener[] = [];
  failing = new Set<"set" | "save" | "apply" | "exit" | "failures" | "subscribe" | "ready">();
  exitText = "Prozess nicht beendbar";
  /** The failures `shortcut_failures` answers. */
  failures: unknown = [];
  /** Probe answers by text; texts without one are answered by `defaultProbe`. */
  probes = new Map<string, ProbeAnswer | { reject: string }>();
  /** Probes held back until released, by text. */
  private held = new Map<string, Array<() => void>>();
  holding = new Set<string>();
  private nextListener = 1;

  constructor(stored: unknown = structuredClone(defaultSettings)) {
    this.stored = stored;
    this.file = stored;
    const fake = this.fake;
    // The neighbours of the settings: a quiet program on this platform.
    fake.on("plugin:app|version", { value: "0.2.3" });
    fake.on("screen_capture_access", { value: { status: "notRequired" } });
    fake.on("legacy_install_present", { value: false });
    fake.on("plugin:updater|check", { value: null });
    fake.on("ai_key_source", { value: "keychain" });
    fake.on("ai_set_key", { value: "keychain" });
    fake.on("ai_list_models", { value: [{ id: "gpt-6.1-sol", created: 1, snapshot: false }] });
    fake.on("plugin:store|load", { value: storeRid });
    fake.on("plugin:store|get", (call) =>
      call.args.key === "settings" ? { value: [this.stored ?? null, this.stored !== undefined] } : { value: [null, false] },
    );
    fake.on("existing_store_file", () => ({ value: this.file === undefined ? null : storePath }));
    fake.on("plugin:store|set", (call) => {
      if (this.failing.has("set")) return { reject: "Setzen fehlgeschlagen" };
      this.stored = structuredClone(call.args.value);
      this.emit("store://change", { path: storePath, resourceId: storeRid, key: call.args.key, value: call.args.value, exists: true });
      return { value: null };
    });
    fake.on("plugin:store|save", () => {
      if (this.failing.has("save")) return { reject: "Datei gesperrt" };
      this.file = structuredClone(this.stored);
      return { value: null };
    });
    fake.on("shortcuts_apply", () => (this.failing.has("apply") ? { reject: "Hotkey-Dienst fehlt" } : { value: [] }));
    fake.on("shortcut_failures", () => (this.failing.has("failures") ? { reject: "Zeitüberschreitung" } : { value: this.failures }));
    fake.on("shortcut_probe", (call) => this.probe(String(call.args.accelerator)));
    fake.on("plugin:process|exit", () => (this.failing.has("exit") ? { reject: this.exitText } : { value: null }));
    fake.on("plugin:event|listen", (call) => {
      if (this.failing.has("subscribe") && call.args.event === "shortcuts://applied") return { reject: "Ereignis nicht abonnierbar" };
      const id = this.nextListener++;
      const handler = Number(String(call.args.handler).replace("__CHANNEL__:", ""));
      this.listeners.push({ id, event: String(call.args.event), target: call.args.target, handler });
      return { value: id };
    });
    fake.on("plugin:event|ready", () => (this.failing.has("ready") ? { reject: "Bereitschaft abgelehnt" } : { value: null }));
    fake.on("plugin:event|unlisten", (call) => {
      this.listeners = this.listeners.filter((l) => l.id !== call.args.eventId);
      return { value: null };
    });
  }

  /** What the native probe would say: the saved shortcuts are this program's, "Escape" is reserved. */
  defaultProbe(text: string): ProbeAnswer {
    if (text.trim() === "") return { status: "invalid", message: "Leeres Kürzel" };
    if (text.trim().toLowerCase() === "escape") return { status: "invalid", message: "Escape ist reserviert" };
    const canonical = canonicalAccelerator(text);
    const saved = (this.file as Settings | undefined)?.shortcuts;
    const owned = saved && Object.values(saved).some((value) => canonicalAccelerator(value) === canonical);
    return owned ? { status: "ownedByApp", canonical } : { status: "free", canonical };
  }

  private async probe(text: string): Promise<Answer> {
    if (this.holding.has(text)) {
      await new Promise<void>((resolve) => this.held.set(text, [...(this.held.get(text) ?? []), resolve]));
    }
    const answer = this.probes.get(text) ?? this.defaultProbe(text);
    return "reject" in answer ? { reject: answer.reject } : { value: answer };
  }

  /** Lets the held probes of `text` answer. */
  release(text: string): void {
    this.holding.delete(text);
    for (const resolve of this.held.get(text) ?? []) resolve();
    this.held.delete(text);
  }

  /** Sends an event to every listener of `event`. */
  emit(event: string, payload: unknown): void {
    for (const listener of this.listeners.filter((l) => l.event === event)) {
      this.fake.deliver(listener.handler, { event, id: listener.id, payload });
    }
  }

  callNames(): string[] {
    return this.fake.calls.map((call) => call.name);
  }

  probed(): string[] {
    return this.fake.callsOf("shortcut_probe").map((call) => String(call.args.accelerator));
  }

  dispose(): void {
    this.fake.dispose();
  }
}

export function settingsWith(change: (settings: Settings) => void): Settings {
  const settings = structuredClone(defaultSettings) as Settings;
  change(settings);
  return settings;
}
