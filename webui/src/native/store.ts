// Key-value store files in the application's per-user data folder, kept as one JSON object.
import { invoke, Resource } from './core';

export interface StoreOptions {
  // Save the file after every change (default true).
  autoSave?: boolean;
  // Values a reset() returns to; also the contents of a file that does not exist yet.
  defaults?: Record<string, unknown>;
  // A file that cannot be read is renamed with ".bad" added and a new one started.
  replaceUnreadable?: boolean;
}

export class Store extends Resource {
  static async load(file: string, options: StoreOptions = {}): Promise<Store> {
    const rid = await invoke<number>('store.load', {
      path: file,
      auto_save: options.autoSave ?? true,
      defaults: options.defaults ?? {},
      ...(options.replaceUnreadable ? { replace_unreadable: true } : {}),
    });
    return new Store(rid);
  }

  // The store of a file that this page already loaded, or null.
  static async get(file: string): Promise<Store | null> {
    const rid = await invoke<number | null>('store.get_store', { path: file });
    return rid === null ? null : new Store(rid);
  }

  // undefined when the key is absent.
  async get<T>(key: string): Promise<T | undefined> {
    const [value, exists] = await invoke<[T, boolean]>('store.get', { rid: this.rid, key });
    return exists ? value : undefined;
  }
  set(key: string, value: unknown): Promise<void> {
    return invoke('store.set', { rid: this.rid, key, value: value ?? null });
  }
  has(key: string): Promise<boolean> {
    return invoke('store.has', { rid: this.rid, key });
  }
  // true when the key existed.
  delete(key: string): Promise<boolean> {
    return invoke('store.delete', { rid: this.rid, key });
  }
  clear(): Promise<void> {
    return invoke('store.clear', { rid: this.rid });
  }
  reset(): Promise<void> {
    return invoke('store.reset', { rid: this.rid });
  }
  keys(): Promise<string[]> {
    return invoke('store.keys', { rid: this.rid });
  }
  values<T = unknown>(): Promise<T[]> {
    return invoke('store.values', { rid: this.rid });
  }
  entries<T = unknown>(): Promise<[string, T][]> {
    return invoke('store.entries', { rid: this.rid });
  }
  length(): Promise<number> {
    return invoke('store.length', { rid: this.rid });
  }
  // Replaces the values in memory by the file's.
  reload(): Promise<void> {
    return invoke('store.reload', { rid: this.rid });
  }
  save(): Promise<void> {
    return invoke('store.save', { rid: this.rid });
  }
}

export function load(file: string, options?: StoreOptions): Promise<Store> {
  return Store.load(file, options);
}
