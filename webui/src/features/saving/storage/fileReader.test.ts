import { afterEach, describe, expect, it } from 'vitest';
import { installFakeNative, type FakeNative } from '../../../shared/native/fake';
import { open } from '../../../shared/native/fs';
import { fakeFiles } from '../../../test/fakeFiles';
import { readInto } from './fileReader';

let native: FakeNative | null = null;
afterEach(() => native?.uninstall());

function setUp(path: string, bytes: Uint8Array) {
  const fs = fakeFiles();
  fs.files.set(path, bytes);
  native = installFakeNative({ commands: fs.commands });
  return fs;
}

describe('reading a file into a buffer', () => {
  it('fills a buffer across short reads and stops at the end of the file', async () => {
    const fs = setUp('/f', Uint8Array.from([1, 2, 3, 4, 5]));
    fs.limitReads(2);
    const handle = await open('/f');
    const buffer = new Uint8Array(4);
    expect(await readInto(handle, buffer)).toBe(4);
    expect([...buffer]).toEqual([1, 2, 3, 4]);
    expect(await readInto(handle, buffer)).toBe(1);
  });
});
