// An in-memory file system behind the fake shell, for the save and sync tests.
import type { FakeHandler } from '../shared/native/fake';

const argsOf = (args: unknown, headers: Record<string, string>) =>
  (headers['zv-args'] ? JSON.parse(decodeURIComponent(headers['zv-args'])) : args) as Record<string, unknown>;

/** Where the fake shell's media addresses point. */
export const MEDIA_ORIGIN = 'http://127.0.0.1:9';

export interface FakeFiles {
  files: Map<string, Uint8Array>;
  commands: Record<string, FakeHandler>;
  text(path: string): string | undefined;
  /** Makes writes to paths matching `pattern` fail, as a full disk would. */
  failWrites(pattern: RegExp | null): void;
  /** Caps what one `fs.read` answers (null lifts the cap). */
  limitReads(bytes: number | null): void;
  /** File handles opened and not yet closed. */
  openHandles(): number;
  /**
   * What a power cut now would leave, path by path: a name made, moved or removed is on the disk
   * at once, a file's bytes only once a call asked the shell to sync them (until then a new file
   * is empty and a changed one holds what was last synced), as a journalling file system
   * commits names before the data it writes back later.
   */
  afterPowerCut(): Map<string, Uint8Array>;
  /** Takes a command's calls from here on; `next` is the fake's own handling. */
  around(cmd: string, handler: (args: unknown, headers: Record<string, string>, next: FakeHandler) => unknown): void;
  /** Another program takes the lock of `path`, as a take under way there holds its journal. */
  holdLock(path: string): void;
  /** The program ends: every lock it held goes, their files stay. */
  releaseLocks(): void;
}

export function fakeFiles(): FakeFiles {
  const files = new Map<string, Uint8Array>();
  const onDisk = new Map<string, Uint8Array>();
  // After a call changed the bytes at `p`: on the disk when it asked for a sync.
  const wrote = (p: string, args: unknown, headers: Record<string, string> = {}) => {
    if (argsOf(args, headers).sync === true) onDisk.set(p, new Uint8Array(files.get(p)!));
    else if (!onDisk.has(p)) onDisk.set(p, new Uint8Array());
  };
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
  // As the system refuses a name of more than 255 bytes.
  const named = (p: string): string => {
    if (p.split('/').some((part) => new TextEncoder().encode(part).length > 255)) throw `File name too long: ${p}`;
    return p;
  };
  const missing = (p: string): never => {
    throw `No such file or directory: ${p}`;
  };
  const write = (args: unknown, headers: Record<string, string>) => {
    const p = named(path(args, headers));
    if (failing?.test(p)) throw `No space left on device: ${p}`;
    const bytes = new Uint8Array(args as Uint8Array);
    const before = argsOf(args, headers).append === true ? files.get(p) : undefined;
    if (before) {
      const joined = new Uint8Array(before.length + bytes.length);
      joined.set(before);
      joined.set(bytes, before.length);
      files.set(p, joined);
    } else {
      files.set(p, bytes);
    }
    wrote(p, args, headers);
    return null;
  };
  // Open file handles of `fs.open`, by resource id.
  const handles = new Map<number, { path: string; position: number }>();
  let nextRid = 1000;
  // Locks held, by path: this page's by resource id, another program's by 0.
  const locks = new Map<string, number>();
  // Each address is a new token, as the shell gives them.
  let mediaAddresses = 0;
  // The most one `fs.read` answers, so tests can show a reader that trusts one read to fill.
  let readLimit = Number.POSITIVE_INFINITY;
  const fileInfo = (data: Uint8Array) => ({
    isFile: true,
    isDirectory: false,
    isSymlink: false,
    size: data.length,
    mtime: null,
    atime: null,
    readonly: false,
    mode: 0o644,
  });
  const arounds = new Map<string, (args: unknown, headers: Record<string, string>, next: FakeHandler) => unknown>();
  const answered = (commands: Record<string, FakeHandler>) =>
    Object.fromEntries(
      Object.entries(commands).map(([cmd, own]) => [cmd, (args: unknown, headers: Record<string, string>) => (arounds.get(cmd) ?? ((a, h, next) => next(a, h)))(args, headers, own)]),
    );
  return {
    files,
    around: (cmd, handler) => void arounds.set(cmd, handler),
    openHandles: () => handles.size,
    afterPowerCut: () => new Map([...onDisk].map(([p, bytes]) => [p, new Uint8Array(bytes)])),
    holdLock: (p) => {
      locks.set(p, 0);
    },
    releaseLocks: () => locks.clear(),
    limitReads: (bytes) => {
      readLimit = bytes ?? Number.POSITIVE_INFINITY;
    },
    text: (p) => (files.has(p) ? new TextDecoder().decode(files.get(p)) : undefined),
    failWrites: (pattern) => {
      failing = pattern;
    },
    commands: answered({
      'fs.mkdir': () => null,
      'fs.write_file': write,
      'fs.write_text_file': write,
      'fs.exists': (a) => files.has(path(a)),
      'fs.read_file': (a) => files.get(path(a)) ?? missing(path(a)),
      'fs.media_url': (a) => (files.has(path(a)) ? `${MEDIA_ORIGIN}/media/${++mediaAddresses}` : missing(path(a))),
      'fs.read_text_file': (a) => new TextDecoder().decode(files.get(path(a)) ?? missing(path(a))),
      'fs.rename': (a) => {
        const { from, to } = a as { from: string; to: string };
        // Temporary names say nothing of the file they become: its name decides a failure.
        if (failing?.test(to)) throw `No space left on device: ${to}`;
        files.set(named(to), files.get(from) ?? missing(from));
        files.delete(from);
        onDisk.set(to, onDisk.get(from) ?? new Uint8Array());
        onDisk.delete(from);
        return null;
      },
      'fs.remove': (a) => {
        if (!files.delete(path(a))) missing(path(a));
        onDisk.delete(path(a));
        return null;
      },
      'fs.stat': (a) => fileInfo(files.get(path(a)) ?? missing(path(a))),
      'fs.copy_file': (a) => {
        const { from, to } = a as { from: string; to: string };
        if (failing?.test(to)) throw `No space left on device: ${to}`;
        files.set(named(to), new Uint8Array(files.get(from) ?? missing(from)));
        wrote(to, a);
        return null;
      },
      'fs.append_file': (a) => {
        const { from, to } = a as { from: string; to: string };
        const source = files.get(from) ?? missing(from);
        const before = files.get(to) ?? missing(to);
        if (failing?.test(to)) throw `No space left on device: ${to}`;
        const joined = new Uint8Array(before.length + source.length);
        joined.set(before);
        joined.set(source, before.length);
        files.set(to, joined);
        wrote(to, a);
        return null;
      },
      'fs.truncate': (a) => {
        const p = path(a);
        const data = files.get(p) ?? missing(p);
        const len = Number((a as { len?: number }).len ?? 0);
        files.set(p, data.slice(0, len));
        onDisk.set(p, (onDisk.get(p) ?? new Uint8Array()).slice(0, len));
        return null;
      },
      'fs.open': (a) => {
        const p = path(a);
        const options = ((a as { options?: { write?: boolean; create?: boolean; truncate?: boolean } }).options ?? {});
        if (!files.has(p)) {
          if (!options.create) missing(p);
          files.set(p, new Uint8Array());
        } else if (options.truncate) files.set(p, new Uint8Array());
        const rid = nextRid++;
        handles.set(rid, { path: p, position: 0 });
        return rid;
      },
      'fs.read': (a) => {
        const { rid, len } = a as { rid: number; len: number };
        const handle = handles.get(rid) ?? missing(`resource ${rid}`);
        const data = files.get(handle.path) ?? missing(handle.path);
        const piece = data.subarray(handle.position, handle.position + Math.min(len, readLimit));
        handle.position += piece.length;
        return piece.slice();
      },
      'fs.seek': (a) => {
        const { rid, offset, whence } = a as { rid: number; offset: number; whence: number };
        const handle = handles.get(rid) ?? missing(`resource ${rid}`);
        const size = files.get(handle.path)?.length ?? 0;
        handle.position = (whence === 0 ? 0 : whence === 1 ? handle.position : size) + offset;
        return handle.position;
      },
      'fs.fstat': (a) => {
        const handle = handles.get((a as { rid: number }).rid) ?? missing('resource');
        return fileInfo(files.get(handle.path) ?? missing(handle.path));
      },
      'fs.lock': (a) => {
        const p = path(a);
        if (locks.has(p)) return null;
        if (!files.has(p)) files.set(p, new Uint8Array());
        const rid = nextRid++;
        locks.set(p, rid);
        return rid;
      },
      'fs.unlock': (a) => {
        const rid = (a as { rid: number }).rid;
        const held = [...locks].find(([, holder]) => holder === rid) ?? missing(`resource ${rid}`);
        locks.delete(held[0]);
        files.delete(held[0]);
        return null;
      },
      'resources.close': (a) => {
        handles.delete((a as { rid: number }).rid);
        return null;
      },
      'path.dirname': (a) => path(a).replace(/\/[^/]*$/, ''),
      'path.basename': (a) => path(a).replace(/^.*\//, ''),
      'notification.notify': () => null,
    }),
  };
}
