import { afterEach, describe, expect, it } from 'vitest';
import { installFakeNative, type FakeNative } from '../../native/fake';
import { open } from '../../native/fs';
import { fakeFiles } from '../testing/fakeFiles';
import { readFileBlob, readInto } from './fileReader';

const PIECE = 1000;

let native: FakeNative | null = null;
afterEach(() => native?.uninstall());

function setUp(path: string, bytes: Uint8Array) {
  const fs = fakeFiles();
  fs.files.set(path, bytes);
  native = installFakeNative({ commands: fs.commands });
  return fs;
}

describe('reading files in pieces', () => {
  it.each([
    ['empty', 0],
    ['one piece exactly', PIECE],
    ['a piece and a byte', PIECE + 1],
  ])('reads a whole %s file, closing its handle', async (_name, size) => {
    const bytes = Uint8Array.from({ length: size }, (_, i) => i % 251);
    const fs = setUp('/home/user/Downloads/a.wav', bytes);
    fs.limitReads(333); // answers shorter than asked must still fill each piece
    const blob = await readFileBlob('/home/user/Downloads/a.wav', 'audio/wav', PIECE);
    expect(blob.type).toBe('audio/wav');
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(bytes);
    expect(fs.openHandles()).toBe(0);
  });

  it('fills a buffer across short reads and stops at the end of the file', async () => {
    const fs = setUp('/f', Uint8Array.from([1, 2, 3, 4, 5]));
    fs.limitReads(2);
    const handle = await open('/f');
    const buffer = new Uint8Array(4);
    expect(await readInto(handle, buffer)).toBe(4);
    expect([...buffer]).toEqual([1, 2, 3, 4]);
    expect(await readInto(handle, buffer)).toBe(1);
  });

  it('rejects for a missing file', async () => {
    setUp('/f', new Uint8Array());
    await expect(readFileBlob('/missing')).rejects.toMatch(/No such file/);
  });
});
