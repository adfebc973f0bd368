// Files, bounded natively to the user's home, desktop, documents, downloads and audio folders
// (and to files the user picked in an open dialog of this window). Paths are absolute.
import { invoke, Resource } from './core';
import { headerArgs } from './bytes';

export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  mtime: number | null; // ms since the epoch
  atime: number | null;
  readonly: boolean;
  mode: number;
}

/**
 * `sync`: the shell answers once what the call wrote is on the disk (the file's data, and the
 * folder's entry of a name it made or moved), not only in the system's cache, so a power cut
 * after the answer keeps it.
 */
export interface SyncOption {
  sync?: boolean;
}

const synced = (options: SyncOption) => (options.sync ? { sync: true } : {});

export interface WriteFileOptions extends SyncOption {
  append?: boolean;
  create?: boolean; // default true
  createNew?: boolean;
  mode?: number;
}

export interface OpenOptions {
  read?: boolean;
  write?: boolean;
  append?: boolean;
  truncate?: boolean;
  create?: boolean;
  createNew?: boolean;
  mode?: number;
}

export enum SeekMode {
  Start = 0,
  Current = 1,
  End = 2,
}

function toBytes(data: Uint8Array | ArrayBuffer | string): Uint8Array {
  if (typeof data === 'string') return new TextEncoder().encode(data);
  return data instanceof Uint8Array ? data : new Uint8Array(data);
}

// The bytes come as the answer's body, streamed from the file as the page takes them.
export function readFile(path: string): Promise<Uint8Array> {
  return invoke<Uint8Array>('fs.read_file', { path });
}
export function readTextFile(path: string): Promise<string> {
  return invoke('fs.read_text_file', { path });
}
export function writeFile(path: string, data: Uint8Array | ArrayBuffer, options: WriteFileOptions = {}): Promise<void> {
  return invoke('fs.write_file', toBytes(data), { headers: headerArgs({ path, ...options }) });
}
export function writeTextFile(path: string, text: string, options: WriteFileOptions = {}): Promise<void> {
  return invoke('fs.write_text_file', toBytes(text), { headers: headerArgs({ path, ...options }) });
}

// Lines without their line ends.
export async function readTextFileLines(path: string): Promise<AsyncIterableIterator<string>> {
  const rid = await invoke<number>('fs.read_text_file_lines', { path });
  const iterator: AsyncIterableIterator<string> = {
    async next() {
      const [line, done] = await invoke<[string | null, boolean]>('fs.read_text_file_lines_next', { rid });
      if (done) {
        await invoke('resources.close', { rid }).catch(() => {});
        return { value: undefined, done: true };
      }
      return { value: line ?? '', done: false };
    },
    [Symbol.asyncIterator]() {
      return iterator;
    },
  };
  return iterator;
}

// Only the operations the page calls: a class keeps every method in the bundle, called or not.
export class FileHandle extends Resource {
  // Fills `buffer` from the current position; resolves with the byte count, null at the end.
  async read(buffer: Uint8Array): Promise<number | null> {
    const data = await invoke<Uint8Array>('fs.read', { rid: this.rid, len: buffer.byteLength });
    if (data.length === 0 && buffer.byteLength > 0) return null;
    buffer.set(data);
    return data.length;
  }
  stat(): Promise<FileInfo> {
    return invoke('fs.fstat', { rid: this.rid });
  }
  // whence: 0 from the start, 1 from the current position, 2 from the end; resolves with the new position.
  seek(offset: number, whence: 0 | 1 | 2): Promise<number> {
    return invoke('fs.seek', { rid: this.rid, offset, whence });
  }
}

export async function open(path: string, options: OpenOptions = { read: true }): Promise<FileHandle> {
  return new FileHandle(await invoke<number>('fs.open', { path, options }));
}
// Opens for writing, emptied; made when missing.
export async function create(path: string): Promise<FileHandle> {
  return new FileHandle(await invoke<number>('fs.create', { path }));
}

/**
 * Holds the lock of `path` (a file made when missing), without waiting: a number to let go of it
 * by, or null while another holder has it (another program on this home, or another hold in this
 * one). The hold also ends when this page goes or the program ends. Main window only.
 */
export function lockFile(path: string): Promise<number | null> {
  return invoke('fs.lock', { path });
}
// Ends the hold; its lock file goes with it.
export function unlockFile(rid: number): Promise<void> {
  return invoke('fs.unlock', { rid });
}

/**
 * An address the web view's media elements play the file from, read from disk as they ask for
 * it: the page never holds the file. It works until this page is replaced.
 */
export function mediaUrl(path: string): Promise<string> {
  return invoke('fs.media_url', { path });
}
export function exists(path: string): Promise<boolean> {
  return invoke('fs.exists', { path });
}
export function stat(path: string): Promise<FileInfo> {
  return invoke('fs.stat', { path });
}
export function lstat(path: string): Promise<FileInfo> {
  return invoke('fs.lstat', { path });
}
export function mkdir(path: string, options: { recursive?: boolean } & SyncOption = {}): Promise<void> {
  return invoke('fs.mkdir', { path, recursive: options.recursive ?? false, ...synced(options) });
}
export function remove(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  return invoke('fs.remove', { path, recursive: options.recursive ?? false });
}
export function rename(from: string, to: string, options: SyncOption = {}): Promise<void> {
  return invoke('fs.rename', { from, to, ...synced(options) });
}
export function copyFile(from: string, to: string, options: SyncOption = {}): Promise<void> {
  return invoke('fs.copy_file', { from, to, ...synced(options) });
}
// All of `from`'s bytes added to the end of `to`, copied by the shell; all or nothing.
export function appendFile(from: string, to: string, options: SyncOption = {}): Promise<void> {
  return invoke('fs.append_file', { from, to, ...synced(options) });
}
export function truncate(path: string, len = 0): Promise<void> {
  return invoke('fs.truncate', { path, len });
}
// Refused by the permission tables in every window.
export function readDir(path: string): Promise<{ name: string; isFile: boolean; isDirectory: boolean }[]> {
  return invoke('fs.read_dir', { path });
}
