// Large files are read by file handle in pieces: a whole-file read arrives as one base64 answer,
// several copies of the file at once and seconds of a blocked page for a long recording.
import { open, type FileHandle } from '../../native/fs';

export const READ_PIECE_BYTES = 4 * 1024 * 1024;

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

/** The whole file as a Blob, read in pieces; rejects with the shell's error text. */
export async function readFileBlob(path: string, type?: string, pieceBytes = READ_PIECE_BYTES): Promise<Blob> {
  const handle = await open(path, { read: true });
  try {
    const pieces: Uint8Array<ArrayBuffer>[] = [];
    for (;;) {
      const piece = new Uint8Array(pieceBytes);
      const count = await readInto(handle, piece);
      if (count > 0) pieces.push(count === piece.byteLength ? piece : piece.slice(0, count));
      if (count < piece.byteLength) break;
    }
    return new Blob(pieces, type ? { type } : {});
  } finally {
    await handle.close().catch(() => undefined);
  }
}
