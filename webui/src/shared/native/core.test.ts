import { afterEach, describe, expect, it, vi } from 'vitest';
import { BYTE_ANSWER_TYPE, invoke } from './core';
import { installFakeNative } from './fake';
import { open, readFile } from './fs';

afterEach(() => vi.unstubAllGlobals());

// The shell's own answers, as the app's scheme gives them to the page.
function shellAnswers(answer: (cmd: string) => Response) {
  const calls: string[] = [];
  vi.stubGlobal('fetch', (url: string) => {
    const cmd = decodeURIComponent(url.slice(url.lastIndexOf('/') + 1));
    calls.push(cmd);
    return Promise.resolve(answer(cmd));
  });
  return calls;
}

describe('the bridge’s answers', () => {
  it('hands a byte answer over as the bytes of its body, a JSON answer as its value, a refusal as its text', async () => {
    const bytes = new Uint8Array([0, 255, 10, 13, 128]);
    shellAnswers((cmd) =>
      cmd === 'fs.read_file'
        ? new Response(bytes, { headers: { 'content-type': BYTE_ANSWER_TYPE } })
        : cmd === 'fs.stat'
          ? new Response('{"size":5}', { headers: { 'content-type': 'application/json' } })
          : new Response('forbidden path: /etc/passwd', { status: 400 }),
    );
    const read = await readFile('/home/user/a.wav');
    expect(read).toBeInstanceOf(Uint8Array);
    expect([...read]).toEqual([...bytes]);
    await expect(invoke('fs.stat', { path: '/home/user/a.wav' })).resolves.toEqual({ size: 5 });
    await expect(invoke('fs.remove', { path: '/etc/passwd' })).rejects.toBe('forbidden path: /etc/passwd');
  });

  it('rejects with the shell’s text when a byte answer fails part way', async () => {
    const calls = shellAnswers((cmd) => {
      if (cmd.includes('-')) return new Response('/home/user/a.wav was removed while it was being read');
      const body = new ReadableStream<Uint8Array>({
        start(controller) {
          controller.enqueue(new Uint8Array(4));
          controller.error(new TypeError('Load failed'));
        },
      });
      return new Response(body, { headers: { 'content-type': BYTE_ANSWER_TYPE } });
    });
    await expect(readFile('/home/user/a.wav')).rejects.toBe('/home/user/a.wav was removed while it was being read');
    // Asked for by the number the call carried.
    expect(calls[1]).toMatch(/^[a-z0-9]+-\d+$/);
  });

  it('reads a file through a handle in the fake bridge’s byte answers, piece by piece', async () => {
    const file = new Uint8Array(10).map((_, i) => i * 3);
    const native = installFakeNative({
      commands: {
        'fs.open': () => 4,
        'fs.read': (a) => {
          const { len } = a as { len: number };
          const piece = file.slice(position, position + Math.min(len, 4));
          position += piece.length;
          return piece;
        },
      },
    });
    let position = 0;
    const handle = await open('/home/user/a.wav');
    const buffer = new Uint8Array(6);
    expect(await handle.read(buffer)).toBe(4);
    expect(await handle.read(buffer.subarray(4))).toBe(2);
    expect([...buffer]).toEqual([...file.subarray(0, 6)]);
    expect(await handle.read(new Uint8Array(8))).toBe(4);
    expect(await handle.read(new Uint8Array(8))).toBeNull();
    native.uninstall();
  });
});
