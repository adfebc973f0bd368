// The page's one way into the native shell: command calls and events. Every other module of
// src/shared/native/ is a typed layer over invoke() and listen().

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface InvokeOptions {
  headers?: Record<string, string>;
}

export interface NativeEvent<T> {
  event: string;
  payload: T;
}

export type EventHandler<T> = (event: NativeEvent<T>) => void;
export type UnlistenFn = () => void;

// What carries calls to the shell. The real one posts to the app's own scheme; tests install
// the in-memory fake of fake.ts.
export interface Transport {
  label: string;
  invoke(cmd: string, body: Record<string, unknown> | Uint8Array, headers: Record<string, string>): Promise<unknown>;
}

interface NativeGlobals {
  __ZV_WINDOW_LABEL__?: string;
  __zvDispatch?: (message: { event: string; payload: unknown }) => void;
}

const globals = globalThis as unknown as NativeGlobals;

// Raw bodies travel as the request body itself; argument objects as JSON text. The answer is
// JSON on success, the bytes themselves for a command whose result is bytes (its content type
// says so), and the error text otherwise.
const INVOKE_BASE = 'app://localhost/__native/invoke/';
export const BYTE_ANSWER_TYPE = 'application/octet-stream';
// A byte answer that fails part way reaches the page as a bare load failure; the shell keeps its
// text under the call's number ("zv-call"), unique to this page, to be asked for here.
const FAILURE_BASE = 'app://localhost/__native/failure/';
const PAGE_CALLS = Math.random().toString(36).slice(2);
let callCount = 0;

async function failureText(call: string): Promise<string | null> {
  try {
    const response = await fetch(FAILURE_BASE + call, { method: 'POST' });
    return response.ok ? await response.text() : null;
  } catch {
    return null;
  }
}

const schemeTransport: Transport = {
  get label() {
    return globals.__ZV_WINDOW_LABEL__ ?? '';
  },
  async invoke(cmd, body, headers) {
    const raw = body instanceof Uint8Array;
    const call = `${PAGE_CALLS}-${++callCount}`;
    let response: Response;
    try {
      response = await fetch(INVOKE_BASE + encodeURIComponent(cmd), {
        method: 'POST',
        headers: { ...headers, 'zv-body': raw ? 'raw' : 'json', 'zv-call': call },
        body: raw ? (body as Uint8Array<ArrayBuffer>) : JSON.stringify(body),
      });
    } catch (error) {
      throw `Command ${cmd} could not reach the shell: ${String(error)}`;
    }
    if (!response.ok) throw await response.text();
    if (response.headers.get('content-type') === BYTE_ANSWER_TYPE) {
      try {
        return new Uint8Array(await response.arrayBuffer());
      } catch (error) {
        // The shell's text of a read that failed part way (a file removed or cut short).
        throw (await failureText(call)) ?? `Command ${cmd} failed while it answered: ${String(error)}`;
      }
    }
    const text = await response.text();
    return text === '' ? null : JSON.parse(text);
  },
};

let transport: Transport = schemeTransport;

// Tests only (fake.ts): replaces the transport; returns the previous one.
export function setTransport(next: Transport | null): Transport {
  const previous = transport;
  transport = next ?? schemeTransport;
  return previous;
}

export function currentWindowLabel(): string {
  return transport.label;
}

// Resolves with the command's JSON answer (a Uint8Array for a byte answer) or rejects with its
// error text (a string).
export function invoke<T = unknown>(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T> {
  let body: Record<string, unknown> | Uint8Array;
  if (args instanceof ArrayBuffer) body = new Uint8Array(args);
  else body = args ?? {};
  return transport.invoke(cmd, body, options?.headers ?? {}) as Promise<T>;
}

// --- events ---

type AnyHandler = EventHandler<unknown>;
const listeners = new Map<string, Set<AnyHandler>>();

export function dispatchEvent(event: string, payload: unknown): void {
  for (const handler of [...(listeners.get(event) ?? [])]) {
    try {
      handler({ event, payload });
    } catch (error) {
      console.error(`[native] listener of ${event} failed:`, error);
    }
  }
}

globals.__zvDispatch = (message) => dispatchEvent(message.event, message.payload);

// The shell delivers an event only to windows that registered for it, so the first listener of
// a name registers the window and the last one to go unregisters it.
export async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  let set = listeners.get(event);
  const first = !set;
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  const entry = handler as AnyHandler;
  set.add(entry);
  if (first) {
    try {
      await invoke('event.listen', { event });
    } catch (error) {
      set.delete(entry);
      if (set.size === 0) listeners.delete(event);
      throw error;
    }
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    const current = listeners.get(event);
    if (!current) return;
    current.delete(entry);
    if (current.size === 0) {
      listeners.delete(event);
      invoke('event.unlisten', { event }).catch((error) => console.error('[native] unlisten failed:', error));
    }
  };
}

export async function once<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const unlisten = await listen<T>(event, (e) => {
    unlisten();
    handler(e);
  });
  return unlisten;
}

// To every window that listens, this one included.
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('event.emit', { event, payload: payload ?? null });
}

// To the window with the label `target` only.
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke('event.emit_to', { target, event, payload: payload ?? null });
}

// Native objects held for the page (stores, open files, requests, images, menus, tray icons).
export class Resource {
  constructor(readonly rid: number) {}
  async close(): Promise<void> {
    await invoke('resources.close', { rid: this.rid });
  }
}
