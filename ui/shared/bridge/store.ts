import { invoke } from "./invoke";
import { listen, type UnlistenFn } from "./event";

export interface StoreOptions {
  /** Save after each change (false: the page saves explicitly). */
  autoSave?: boolean;
  /** Values a missing or unreadable file starts with. */
  defaults?: Record<string, unknown>;
}

/** Payload of "store://change", sent to every window after a `set`. */
export interface StoreChange {
  path: string;
  resourceId: number;
  key: string;
  value: unknown;
  exists: boolean;
}

export const STORE_CHANGE_EVENT = "store://change";

/**
 * A key-value store file opened in the native store service. Every opening of one file in the
 * process answers the same resource id, so all pages share the open store.
 */
export class Store {
  private constructor(
    readonly rid: number,
    readonly path: string,
  ) {}

  static async load(path: string, options: StoreOptions = {}): Promise<Store> {
    const rid = await invoke<number>("plugin:store|load", {
      path,
      options: { autoSave: options.autoSave ?? false, defaults: options.defaults ?? {} },
    });
    return new Store(rid, path);
  }

  /** The key's value, or undefined when the key does not exist. */
  async get<T = unknown>(key: string): Promise<T | undefined> {
    const answer = await invoke<[unknown, boolean]>("plugin:store|get", { rid: this.rid, key });
    if (!Array.isArray(answer)) throw new Error(`Unerwartete Antwort des Speichers für „${key}“`);
    const [value, exists] = answer;
    return exists ? (value as T) : undefined;
  }

  async set(key: string, value: unknown): Promise<void> {
    await invoke("plugin:store|set", { rid: this.rid, key, value });
  }

  /** Writes the store to its file; rejects with the writer's or the file system's text. */
  async save(): Promise<void> {
    await invoke("plugin:store|save", { rid: this.rid });
  }

  /** Follows every change of this store. */
  onChange(handler: (change: StoreChange) => void): Promise<UnlistenFn> {
    return listen<StoreChange>(STORE_CHANGE_EVENT, (event) => {
      if (event.payload && event.payload.resourceId === this.rid) handler(event.payload);
    });
  }

  /** Follows one key of this store: its new value, or undefined when it no longer exists. */
  onKeyChange<T = unknown>(key: string, handler: (value: T | undefined) => void): Promise<UnlistenFn> {
    return this.onChange((change) => {
      if (change.key === key) handler(change.exists ? (change.value as T) : undefined);
    });
  }
}
