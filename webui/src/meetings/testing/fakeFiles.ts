// An in-memory file system behind the fake shell, for the save and sync tests.
import type { FakeHandler } from '../../native/fake';
import { toBase64 } from '../../native/bytes';

const argsOf = (args: unknown, headers: Record<string, string>) =>
  (headers['zv-args'] ? JSON.parse(decodeURIComponent(headers['zv-args'])) : args) as Record<string, unknown>;

export interface FakeFiles {
  files: Map<string, Uint8Array>;
  commands: Record<string, FakeHandler>;
  text(path: string): string | undefined;
  /** Makes writes to paths matching `pattern` fail, as a full disk would. */
  failWrites(pattern: RegExp | null): void;
}

export function fakeFiles(): FakeFiles {
  const files = new Map<string, Uint8Array>();
  let failing: RegExp | null = null;
  // The shell resolves "." and ".." before it touches a file.
  const path = (args: unknown, headers: Record<string, string> = {}) => {
    const parts: string[] = [];
    for (const part of String(argsOf(args, headers).path).split('/')) {
      if (part === '..') parts.pop();
      else if (part !== '' && part !== '.') parts.push(part);
    }
    return `/${parts.join('/')}`;
  };
  const missing = (p: string): never => {
    throw `No such file or directory: ${p}`;
  };
  const write = (args: unknown, headers: Record<string, string>) => {
    const p = path(args, headers);
    if (failing?.test(p)) throw `No space left on device: ${p}`;
    files.set(p, new Uint8Array(args as Uint8Array));
    return null;
  };
  return {
    files,
    text: (p) => (files.has(p) ? new TextDecoder().decode(files.get(p)) : undefined),
    failWrites: (pattern) => {
      failing = pattern;
    },
    commands: {
      'fs.mkdir': () => null,
      'fs.write_file': write,
      'fs.write_text_file': write,
      'fs.exists': (a) => files.has(path(a)),
      'fs.read_file': (a) => toBase64(files.get(path(a)) ?? missing(path(a))),
      'fs.read_text_file': (a) => new TextDecoder().decode(files.get(path(a)) ?? missing(path(a))),
      'fs.rename': (a) => {
        const { from, to } = a as { from: string; to: string };
        files.set(to, files.get(from) ?? missing(from));
        files.delete(from);
        return null;
      },
      'fs.remove': (a) => {
        if (!files.delete(path(a))) missing(path(a));
        return null;
      },
      'path.dirname': (a) => path(a).replace(/\/[^/]*$/, ''),
      'path.basename': (a) => path(a).replace(/^.*\//, ''),
      'notification.notify': () => null,
    },
  };
}
