import { afterEach, describe, expect, it } from 'vitest';
import { installFakeNative, type FakeNative } from './fake';
import { BODY_PIECE_BYTES, fetch, FileOnDisk, MultipartForm } from './http';

// A shell that takes the body in pieces and, once it has it all, answers 200 with the body's length.
function installShell(options: { holdWrites?: boolean } = {}) {
  const args = (headers: Record<string, string>) => JSON.parse(decodeURIComponent(headers['zv-args'] ?? '{}'));
  const state = {
    opened: null as null | Record<string, unknown>,
    oneShot: null as null | Uint8Array,
    pieces: [] as Uint8Array[],
    cancelled: false,
    closed: [] as number[],
    raw: [] as Uint8Array[],
    release: () => {},
  };
  let bodyRead = false;
  let answer: (() => void) | null = null;
  let fail: ((why: string) => void) | null = null;
  const received = () => state.pieces.reduce((n, p) => n + p.byteLength, 0);
  const native: FakeNative = installFakeNative({
    commands: {
      'http.fetch': (body, headers) => {
        state.opened = args(headers);
        state.oneShot = body as Uint8Array;
        state.raw.push(body as Uint8Array);
        return 7;
      },
      'http.fetch_send': () =>
        new Promise((resolve, reject) => {
          const head = () => resolve({ status: 200, status_text: '', url: String(state.opened?.url), headers: [] });
          fail = reject;
          if (state.opened?.body_length === undefined || received() === state.opened.body_length) head();
          else answer = head;
        }),
      'http.fetch_write_body': (body) => {
        state.pieces.push(body as Uint8Array);
        if (received() === state.opened?.body_length) answer?.();
        if (!options.holdWrites) return true;
        return new Promise((resolve) => {
          state.release = () => resolve(!state.cancelled);
        });
      },
      'http.fetch_cancel': () => {
        state.cancelled = true;
        state.release();
        fail?.('the request was cancelled');
        return null;
      },
      // The body's length as text, then the empty answer that ends it.
      'http.fetch_read_body': () => {
        if (bodyRead) return new Uint8Array();
        bodyRead = true;
        return new TextEncoder().encode(String(received() || state.oneShot?.byteLength));
      },
      'http.fetch_cancel_body': () => null,
      'resources.close': (a) => {
        state.closed.push((a as { rid: number }).rid);
        return null;
      },
    },
  });
  return { native, state, body: () => new Blob(state.pieces as Uint8Array<ArrayBuffer>[]) };
}

let shell: ReturnType<typeof installShell>;
afterEach(() => shell?.native.uninstall());

// Compared whole, not byte by byte: megabytes of diff would take minutes.
const same = (a: Uint8Array, b: Uint8Array) => a.byteLength === b.byteLength && a.every((v, i) => v === b[i]);

async function partsOf(body: Blob, contentType: string) {
  const form = await new Response(await body.arrayBuffer(), { headers: { 'content-type': contentType } }).formData();
  return Promise.all(
    [...form.entries()].map(async ([name, value]) =>
      typeof value === 'string'
        ? [name, value]
        : [name, value.name, value.type, new Uint8Array(await value.arrayBuffer())],
    ),
  );
}

describe('the shell fetch', () => {
  it('hands a form to the shell in pieces, file bytes from the caller’s own buffer, encoded as a standard form', async () => {
    shell = installShell();
    const audio = new Uint8Array(2 * BODY_PIECE_BYTES + 1).map((_, i) => i % 251);
    const form = new MultipartForm();
    form.append('file_name', 'Weekly "sync"\nnotes');
    form.appendFile('audio_file', audio, 'meeting.wav');
    form.append('language', 'english');

    const response = await fetch('http://127.0.0.1:8787/api/x', { method: 'POST', body: form, headers: { Authorization: 'Bearer t' } });

    expect(await response.text()).toBe(String(shell.body().size));
    const opened = shell.state.opened!;
    const headers = new Map(opened.headers as [string, string][]);
    expect(opened.body_length).toBe(shell.body().size);
    expect(headers.get('authorization')).toBe('Bearer t');
    expect(shell.state.oneShot!.byteLength).toBe(0);
    expect(Math.max(...shell.state.pieces.map((p) => p.byteLength))).toBeLessThanOrEqual(BODY_PIECE_BYTES);
    // Whole pieces of the file are views on the caller's buffer, not copies of it.
    expect(shell.state.pieces.filter((p) => p.buffer === audio.buffer)).toHaveLength(1);
    const parts = await partsOf(shell.body(), headers.get('content-type')!);
    expect(parts.map((p) => p.slice(0, 3))).toEqual([
      ['file_name', 'Weekly "sync"\r\nnotes'],
      ['audio_file', 'meeting.wav', 'application/octet-stream'],
      ['language', 'english'],
    ]);
    expect(same(parts[1][3] as Uint8Array, audio)).toBe(true);
    expect(shell.state.closed).toEqual([7]);
  });

  it('streams a FormData with a blob, and sends a small text body in one call', async () => {
    shell = installShell();
    const form = new FormData();
    form.append('timestamp_sec', '12');
    form.append('file', new File([new Uint8Array([1, 2, 3])], 'a.png', { type: 'image/png' }));
    await fetch('http://127.0.0.1:8787/api/y', { method: 'POST', body: form });
    const contentType = new Map(shell.state.opened!.headers as [string, string][]).get('content-type')!;
    expect(await partsOf(shell.body(), contentType)).toEqual([
      ['timestamp_sec', '12'],
      ['file', 'a.png', 'image/png', new Uint8Array([1, 2, 3])],
    ]);

    shell.native.uninstall();
    shell = installShell();
    await fetch('http://127.0.0.1:8787/api/z', { method: 'POST', body: '{"a":1}' });
    expect(shell.state.opened!.body_length).toBeUndefined();
    expect(new TextDecoder().decode(shell.state.oneShot!)).toBe('{"a":1}');
    expect(shell.state.pieces).toEqual([]);
  });

  it('names files on disk by path and range, with the form’s own bytes in the call, and reads a byte body to its end', async () => {
    shell = installShell();
    const form = new MultipartForm();
    form.append('chunk_index', '3');
    form.appendFile('chunk_file', new FileOnDisk('/home/user/Music/long.wav', 15, 5), 'chunk');
    const response = await fetch('http://127.0.0.1:8787/api/c', { method: 'POST', body: form });
    const opened = shell.state.opened!;
    const [head, file, tail] = opened.body_parts as { bytes?: number; path?: string; offset?: number; length?: number }[];
    expect(file).toEqual({ path: '/home/user/Music/long.wav', offset: 15, length: 5 });
    expect(head.bytes! + tail.bytes!).toBe(shell.state.oneShot!.byteLength);
    expect(opened.body_length).toBeUndefined();
    expect(shell.state.pieces).toEqual([]);
    const text = new TextDecoder().decode(shell.state.oneShot!);
    expect(text).toContain('name="chunk_index"\r\n\r\n3\r\n');
    expect(text).toContain('name="chunk_file"; filename="chunk"\r\nContent-Type: application/octet-stream\r\n\r\n');
    expect(await response.text()).toBe(String(shell.state.oneShot!.byteLength));
    expect(shell.state.closed).toEqual([7]);

    // A whole body by path: nothing of it travels with the call.
    shell.native.uninstall();
    shell = installShell();
    await fetch('http://127.0.0.1:8787/api/d', { method: 'PUT', body: new FileOnDisk('/home/user/a.wav') });
    expect(shell.state.opened!.body_parts).toEqual([{ path: '/home/user/a.wav', offset: 0 }]);
    expect(shell.state.oneShot!.byteLength).toBe(0);
  });

  it('stops the body and cancels the request in flight when its signal aborts', async () => {
    shell = installShell({ holdWrites: true });
    const controller = new AbortController();
    const form = new MultipartForm();
    form.appendFile('chunk_file', new Uint8Array(3 * BODY_PIECE_BYTES), 'chunk');
    const sent = fetch('http://127.0.0.1:8787/api/c', { method: 'POST', body: form, signal: controller.signal });
    await expect.poll(() => shell.state.pieces.length).toBe(1);
    controller.abort();
    await expect(sent).rejects.toMatchObject({ name: 'AbortError' });
    expect(shell.state.cancelled).toBe(true);
    expect(shell.state.pieces).toHaveLength(1);
  });

  it('cancels a request whose abort came while it was being made', async () => {
    shell = installShell();
    const controller = new AbortController();
    const sent = fetch('http://127.0.0.1:8787/api/d', {
      method: 'POST',
      body: new Blob([new Uint8Array(10)]),
      signal: controller.signal,
    });
    controller.abort();
    await expect(sent).rejects.toMatchObject({ name: 'AbortError' });
    expect(shell.state.cancelled).toBe(true);
  });

  it('fails with the part’s own error, and cancels, when a part cannot be read', async () => {
    shell = installShell();
    const broken = new Blob([new Uint8Array(8)]);
    broken.slice = () => ({ arrayBuffer: () => Promise.reject(new Error('the file went away')) }) as unknown as Blob;
    const form = new MultipartForm();
    form.appendFile('audio_file', broken, 'gone.wav');
    await expect(fetch('http://127.0.0.1:8787/api/e', { method: 'POST', body: form })).rejects.toThrow('the file went away');
    expect(shell.state.cancelled).toBe(true);
  });
});
