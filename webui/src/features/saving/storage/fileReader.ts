// Large files are read by file handle in pieces, into buffers the reader owns.
import type { FileHandle } from '../../../shared/native/fs';

/**
 * Reads until `buffer` is full or the file ends; resolves with the bytes read. One read may
 * answer fewer bytes than asked, so a single call would leave the rest of the buffer unfilled.
 */
export async function readInto(handle: FileHandle, buffer: Uint8Array): Promise<number> {
  let filled = 0;
  while (filled < buffer.byteLength) {
    const count = await handle.read(buffer.subarray(filled));
    if (count === null || count === 0) break;
    filled += count;
  }
  return filled;
}
