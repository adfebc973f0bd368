// A take on disk while it is recorded: its audio appended to its own folder every few seconds and
// its final results so far beside it, listed in the settings file until the take is saved or
// discarded, so a program that ends without saving leaves a take the next start can recover.
import { settingsStore } from '../../frame/session/settingsStore';
import { mkdir, remove, writeFile } from '../../native/fs';
import { join } from '../../native/path';
import type { TimeRange, TranscriptEntry } from '../records/records';
import { recordingFolder, writeAtomically } from '../storage/localRecordingStorage';

export const UNSAVED_TAKES_KEY = 'unsavedTakes';
export const TAKE_AUDIO_FILE_NAME = 'take.pcm';
export const TAKE_TRANSCRIPT_FILE_NAME = 'take.json';
/** The audio on disk is at most this far behind the microphone. */
export const TAKE_FLUSH_INTERVAL_MS = 5_000;

/** A take whose program may end before it is saved. */
export interface UnsavedTake {
  id: string;
  userId: string | number;
  /** When capture began, ISO 8601. */
  startedAt: string;
  language: string;
}

/** What a take has beside its audio: the final results so far and the stretches still without text. */
export interface TakeText {
  segments: TranscriptEntry[];
  untranscribed: TimeRange[];
}

// Every change is a read of the list, a change and a write back, one at a time.
let listTail: Promise<unknown> = Promise.resolve();
function changeTakes(change: (takes: UnsavedTake[]) => UnsavedTake[]): Promise<void> {
  const next = listTail.then(async () => settingsStore.set(UNSAVED_TAKES_KEY, change(await readUnsavedTakes())));
  listTail = next.catch(() => undefined);
  return next;
}

export async function readUnsavedTakes(): Promise<UnsavedTake[]> {
  const stored = await settingsStore.get(UNSAVED_TAKES_KEY);
  return Array.isArray(stored) ? (stored as UnsavedTake[]) : [];
}

export async function takeFiles(take: Pick<UnsavedTake, 'id' | 'userId'>): Promise<{ folder: string; audio: string; text: string }> {
  const folder = await recordingFolder(take.userId, take.id);
  return { folder, audio: await join(folder, TAKE_AUDIO_FILE_NAME), text: await join(folder, TAKE_TRANSCRIPT_FILE_NAME) };
}

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

function pcmBytes(chunks: readonly Int16Array[]): Uint8Array {
  let samples = 0;
  for (const chunk of chunks) samples += chunk.length;
  const bytes = new Uint8Array(samples * 2);
  const view = new DataView(bytes.buffer);
  let offset = 0;
  for (const chunk of chunks) {
    if (LITTLE_ENDIAN) {
      bytes.set(new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength), offset);
      offset += chunk.byteLength;
    } else {
      for (const sample of chunk) {
        view.setInt16(offset, sample, true);
        offset += 2;
      }
    }
  }
  return bytes;
}

/** The journal of one take. Its writes run one at a time; a failed write is logged and tried again with the next flush. */
export class TakeJournal {
  private writtenChunks = 0;
  private forgotten = false;
  private tail: Promise<void> = Promise.resolve();
  private files: Promise<{ folder: string; audio: string; text: string }>;

  constructor(readonly take: UnsavedTake) {
    this.files = takeFiles(take);
  }

  /** Lists the take and makes its folder; the capture never waits for it. */
  begin(): Promise<void> {
    return this.enqueue(async () => {
      const { folder, audio } = await this.files;
      await mkdir(folder, { recursive: true });
      await writeFile(audio, new Uint8Array());
      await changeTakes((takes) => [...takes.filter((t) => t.id !== this.take.id), this.take]);
    });
  }

  /** Appends the chunks not yet on disk and rewrites the text so far. */
  flush(chunks: readonly Int16Array[], text: TakeText): Promise<void> {
    return this.enqueue(async () => {
      if (this.forgotten) return;
      const { folder, audio } = await this.files;
      const count = chunks.length;
      if (count > this.writtenChunks) {
        await writeFile(audio, pcmBytes(chunks.slice(this.writtenChunks, count)), { append: true });
        this.writtenChunks = count;
      }
      await writeAtomically(folder, TAKE_TRANSCRIPT_FILE_NAME, new TextEncoder().encode(JSON.stringify(text)));
    });
  }

  /** After the writes already asked for, so a late one cannot list the take again. */
  forget(): Promise<void> {
    this.forgotten = true;
    return this.enqueue(() => forgetTake(this.take));
  }

  private enqueue(work: () => Promise<void>): Promise<void> {
    this.tail = this.tail.then(work).catch((error: unknown) => {
      console.error('[recording] could not keep the take on disk:', error instanceof Error ? error.message : String(error));
    });
    return this.tail;
  }
}

/** The take is saved, parked or discarded: its journal goes. */
export async function forgetTake(take: Pick<UnsavedTake, 'id' | 'userId'>): Promise<void> {
  const { audio, text } = await takeFiles(take);
  for (const path of [audio, text]) await remove(path).catch(() => undefined);
  await changeTakes((takes) => takes.filter((t) => t.id !== take.id));
}

/** Tests only. */
export function resetTakeJournalForTests(): void {
  listTail = Promise.resolve();
}
