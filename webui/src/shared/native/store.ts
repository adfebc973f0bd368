// Key-value store files in the application's per-user data folder, kept as one JSON object. Only
// the operations the page calls: a class keeps every method in the bundle, called or not.
import { invoke, Resource } from './core';

export interface StoreOptions {
  // Save the file after every change (default true).
  autoSave?: boolean;
  // The contents of a file that does not exist yet, and what a reset returns to.
  defaults?: Record<string, unknown>;
  // A file that cannot be read is renamed with ".bad" added and a new one started.
  replaceUnreadable?: boolean;
  // With replaceUnreadable: keys the new file takes over from the last copy of the old one.
  carryKeys?: string[];
}

export class Store extends Resource {
  static async load(file: string, options: StoreOptions = {}): Promise<Store> {
    const rid = await invoke<number>('store.load', {
      path: file,
      auto_save: options.autoSave ?? true,
      defaults: options.defaults ?? {},
      ...(options.replaceUnreadable ? { replace_unreadable: true, carry_keys: options.carryKeys ?? [] } : {}),
    });
    return new Store(rid);
  }

  // undefined when the key is absent.
  async get<T>(key: string): Promise<T | undefined> {
    const [value, exists] = await invoke<[T, boolean]>('store.get', { rid: this.rid, key });
    return exists ? value : undefined;
  }
  set(key: string, value: unknown): Promise<void> {
    return invoke('store.set', { rid: this.rid, key, value: value ?? null });
  }
  // true when the key existed.
  delete(key: string): Promise<boolean> {
    return invoke('store.delete', { rid: this.rid, key });
  }
}

export function load(file: string, options?: StoreOptions): Promise<Store> {
  return Store.load(file, options);
}
