// An in-memory stand-in for the shell, for the web UI's tests:
//
//   const native = installFakeNative({ label: 'main', commands: { offline_whisper_status: () => ({...}) } });
//   ...render, act...
//   expect(native.emitted).toContainEqual({ event: 'recording://state', payload: ..., target: null });
//   native.uninstall();
//
// Windows, events, the store, paths, app information and deep links work out of the box; every
// other command answers from `commands` or rejects with "Command X not found".
import { dispatchEvent, setTransport, type Transport } from './core';

export type FakeHandler = (args: unknown, headers: Record<string, string>) => unknown;

export interface FakeWindowState {
  visible: boolean;
  focused: boolean;
  size: { width: number; height: number };
  position: { x: number; y: number };
  alwaysOnTop: boolean;
  destroyed: boolean;
}

export interface FakeNativeOptions {
  label?: string;
  // Overrides and additions, by command name. Throwing (or rejecting) rejects the call.
  commands?: Record<string, FakeHandler>;
  windows?: Record<string, Partial<FakeWindowState>>;
  // Initial store files: file name to its object.
  stores?: Record<string, Record<string, unknown>>;
  // Store files that cannot be read (not a JSON object), as the shell finds a damaged file.
  unreadableStores?: string[];
  deepLinks?: string[] | null;
  app?: { name?: string; version?: string; identifier?: string };
  home?: string;
}

export interface FakeCall {
  cmd: string;
  args: unknown;
  headers: Record<string, string>;
}

export interface FakeNative {
  calls: FakeCall[];
  emitted: { event: string; payload: unknown; target: string | null }[];
  windows: Map<string, FakeWindowState>;
  // The store files as saved: file name to its object.
  stores: Map<string, Record<string, unknown>>;
  exitCode: number | null;
  // Delivers an event to this page's listeners, as if another window or the shell sent it.
  deliver(event: string, payload?: unknown): void;
  // Whether this page currently listens for the event.
  listening(event: string): boolean;
  callsOf(cmd: string): FakeCall[];
  uninstall(): void;
}

function reject(text: string): never {
  throw text;
}

export function installFakeNative(options: FakeNativeOptions = {}): FakeNative {
  const label = options.label ?? 'main';
  const home = options.home ?? '/home/user';
  const windows = new Map<string, FakeWindowState>();
  const initialWindows = options.windows ?? { main: { visible: true }, floater: { visible: false } };
  for (const [name, state] of Object.entries(initialWindows)) {
    windows.set(name, {
      visible: true,
      focused: false,
      size: { width: 800, height: 600 },
      position: { x: 0, y: 0 },
      alwaysOnTop: false,
      destroyed: false,
      ...state,
    });
  }
  const stores = new Map(Object.entries(structuredClone(options.stores ?? {})));
  const unreadable = new Set(options.unreadableStores ?? []);
  const open = new Map<number, { file: string; data: Map<string, unknown>; autoSave: boolean; defaults: Record<string, unknown> }>();
  const listened = new Map<string, number>();
  let nextRid = 1;

  const fake: FakeNative = {
    calls: [],
    emitted: [],
    windows,
    stores,
    exitCode: null,
    deliver: (event, payload = null) => dispatchEvent(event, payload),
    listening: (event) => (listened.get(event) ?? 0) > 0,
    callsOf: (cmd) => fake.calls.filter((c) => c.cmd === cmd),
    uninstall: () => setTransport(previous),
  };

  const win = (args: unknown): FakeWindowState => {
    const name = (args as { label?: string }).label ?? label;
    const state = windows.get(name);
    if (!state || state.destroyed) reject(`window not found: ${name}`);
    return state;
  };
  const storeOf = (args: unknown) => {
    const entry = open.get((args as { rid: number }).rid);
    if (!entry) reject('resource not found');
    return entry;
  };
  const persist = (entry: { file: string; data: Map<string, unknown> }) =>
    stores.set(entry.file, structuredClone(Object.fromEntries(entry.data)));
  const changed = (entry: { file: string; data: Map<string, unknown>; autoSave: boolean }) => {
    if (entry.autoSave) persist(entry);
  };
  const dirs: Record<string, string> = {
    home,
    desktop: `${home}/Desktop`,
    document: `${home}/Documents`,
    download: `${home}/Downloads`,
    audio: `${home}/Music`,
    picture: `${home}/Pictures`,
    appData: `${home}/.local/share/com.vintrel.pelvarn-desktop`,
    resource: '/usr/share/zorpavello',
    temp: '/tmp',
  };
  const join = (parts: string[]) =>
    parts.reduce((acc, p) => (p.startsWith('/') ? p : acc === '' ? p : `${acc.replace(/\/+$/, '')}/${p}`), '');

  const builtins: Record<string, FakeHandler> = {
    'event.listen': (a) => {
      const { event } = a as { event: string };
      listened.set(event, (listened.get(event) ?? 0) + 1);
      return null;
    },
    'event.unlisten': (a) => {
      const { event } = a as { event: string };
      listened.set(event, Math.max(0, (listened.get(event) ?? 0) - 1));
      return null;
    },
    'event.emit': (a) => {
      const { event, payload } = a as { event: string; payload: unknown };
      fake.emitted.push({ event, payload, target: null });
      queueMicrotask(() => dispatchEvent(event, payload));
      return null;
    },
    'event.emit_to': (a) => {
      const { target, event, payload } = a as { target: string; event: string; payload: unknown };
      fake.emitted.push({ event, payload, target });
      if (target === label) queueMicrotask(() => dispatchEvent(event, payload));
      return null;
    },
    'window.list': () => [...windows].filter(([, s]) => !s.destroyed).map(([name]) => name),
    'window.show': (a) => {
      win(a).visible = true;
    },
    'window.hide': (a) => {
      win(a).visible = false;
    },
    'window.set_focus': (a) => {
      for (const s of windows.values()) s.focused = false;
      win(a).focused = true;
      return null;
    },
    'window.is_visible': (a) => win(a).visible,
    'window.is_focused': (a) => win(a).focused,
    'window.set_size': (a) => {
      const { width, height } = a as { width: number; height: number };
      win(a).size = { width, height };
      return null;
    },
    'window.inner_size': (a) => win(a).size,
    'window.outer_size': (a) => win(a).size,
    'window.set_position': (a) => {
      const { x, y } = a as { x: number; y: number };
      win(a).position = { x, y };
      return null;
    },
    'window.inner_position': (a) => win(a).position,
    'window.outer_position': (a) => win(a).position,
    'window.center': (a) => {
      win(a);
    },
    'window.set_always_on_top': (a) => {
      win(a).alwaysOnTop = (a as { value: boolean }).value;
    },
    'window.is_always_on_top': (a) => win(a).alwaysOnTop,
    'window.start_dragging': (a) => {
      win(a);
    },
    'window.close': (a) => {
      const name = (a as { label?: string }).label ?? label;
      win(a);
      if (name === label && fake.listening('window://close-requested')) {
        queueMicrotask(() => dispatchEvent('window://close-requested', { label: name }));
      } else {
        win(a).destroyed = true;
      }
      return null;
    },
    'window.destroy': (a) => {
      win(a).destroyed = true;
    },
    'app.name': () => options.app?.name ?? 'Zorpavello',
    'app.version': () => options.app?.version ?? '0.2.1',
    'app.identifier': () => options.app?.identifier ?? 'com.vintrel.pelvarn-desktop',
    'app.default_window_icon': () => nextRid++,
    'path.resolve_directory': (a) => dirs[(a as { directory: string }).directory] ?? reject('unknown directory'),
    'path.join': (a) => join((a as { paths: string[] }).paths),
    'deep_link.get_current': () => options.deepLinks ?? null,
    'process.exit': (a) => {
      fake.exitCode = (a as { code: number }).code;
      return null;
    },
    'resources.close': (a) => {
      open.delete((a as { rid: number }).rid);
      return null;
    },
    'store.load': (a) => {
      const { path, auto_save, defaults } = a as { path: string; auto_save: boolean; defaults: Record<string, unknown> };
      for (const [rid, entry] of open) if (entry.file === path) return rid;
      if (unreadable.has(path)) {
        if (!(a as { replace_unreadable?: boolean }).replace_unreadable) reject(`${path}: the store file is not a JSON object`);
        unreadable.delete(path);
        unreadable.add(`${path}.bad`);
        stores.delete(path);
      }
      const rid = nextRid++;
      const contents = stores.get(path) ?? defaults;
      open.set(rid, { file: path, data: new Map(Object.entries(structuredClone(contents))), autoSave: auto_save, defaults });
      return rid;
    },
    'store.get_store': (a) => {
      for (const [rid, entry] of open) if (entry.file === (a as { path: string }).path) return rid;
      return null;
    },
    'store.get': (a) => {
      const { key } = a as { key: string };
      const data = storeOf(a).data;
      return [data.has(key) ? structuredClone(data.get(key)) : null, data.has(key)];
    },
    'store.set': (a) => {
      const { key, value } = a as { key: string; value: unknown };
      const entry = storeOf(a);
      entry.data.set(key, structuredClone(value));
      changed(entry);
      return null;
    },
    'store.has': (a) => storeOf(a).data.has((a as { key: string }).key),
    'store.delete': (a) => {
      const entry = storeOf(a);
      const existed = entry.data.delete((a as { key: string }).key);
      if (existed) changed(entry);
      return existed;
    },
    'store.clear': (a) => {
      const entry = storeOf(a);
      entry.data.clear();
      changed(entry);
      return null;
    },
    'store.reset': (a) => {
      const entry = storeOf(a);
      entry.data = new Map(Object.entries(structuredClone(entry.defaults)));
      changed(entry);
      return null;
    },
    'store.keys': (a) => [...storeOf(a).data.keys()],
    'store.values': (a) => [...storeOf(a).data.values()],
    'store.entries': (a) => [...storeOf(a).data.entries()],
    'store.length': (a) => storeOf(a).data.size,
    'store.reload': (a) => {
      const entry = storeOf(a);
      entry.data = new Map(Object.entries(structuredClone(stores.get(entry.file) ?? {})));
      return null;
    },
    'store.save': (a) => {
      persist(storeOf(a));
      return null;
    },
  };

  const handlers = { ...builtins, ...(options.commands ?? {}) };
  const transport: Transport = {
    label,
    async invoke(cmd, body, headers) {
      const args = body instanceof Uint8Array ? body : structuredClone(body);
      fake.calls.push({ cmd, args, headers });
      const handler = handlers[cmd];
      if (!handler) throw `Command ${cmd} not found`;
      try {
        const answer = await handler(args, headers);
        return answer === undefined ? null : structuredClone(answer);
      } catch (error) {
        throw typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
      }
    },
  };
  const previous = setTransport(transport);
  return fake;
}
