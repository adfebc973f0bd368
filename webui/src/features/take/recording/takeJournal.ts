// A take on disk while it is recorded: its audio appended to its own folder every few seconds and
// its final results so far beside it, listed in the settings file until the take is saved or
// discarded, so a program that ends without saving leaves a take the next start can recover.
import { carryWhenReplaced, settingsStore } from '../../../shared/session/settingsStore';
import { lockFile, remove, unlockFile, writeFile } from '../../../shared/native/fs';
import { join } from '../../../shared/native/path';
import type { TimeRange, TranscriptEntry } from '../../library/records/records';
import {
  ATTACHMENTS_DIR_NAME,
  copyFileAtomically,
  DURABLE,
  makeFolderDurably,
  recordingFolder,
  temporaryName,
  writeAtomically,
  writeWavFromPcm,
} from '../../saving/storage/localRecordingStorage';
import type { ParkedAttachment } from '../../saving/parked/parkedEntry';
import { loggableError } from '../../library/recordings/utils/loggableError';
import { useRecordingStore, type SessionAttachment } from './stores/useRecordingStore';

export const UNSAVED_TAKES_KEY = 'unsavedTakes';
carryWhenReplaced(UNSAVED_TAKES_KEY);
export const TAKE_AUDIO_FILE_NAME = 'take.pcm';
export const TAKE_TRANSCRIPT_FILE_NAME = 'take.json';
/** The finished take as a WAV file, made by the shell from take.pcm at Stop. */
export const TAKE_WAV_FILE_NAME = 'take.wav';
/** Held by the one owner of the take's journal: the program recording it, or one recovering it. */
export const TAKE_LOCK_FILE_NAME = 'take.lock';
/** The audio on disk is at most this far behind the microphone. */
export const TAKE_FLUSH_INTERVAL_MS = 5_000;
/** Shown once a take when its audio can no longer be added to the disk. */
export const DISK_FULL_NOTICE =
  'This recording can no longer be kept safe on this computer (disk full). Recording goes on in memory: save it before you quit.';

/** A take whose program may end before it is saved. */
export interface UnsavedTake {
  id: string;
  userId: string | number;
  /** When capture began, ISO 8601. */
  startedAt: string;
  language: string;
  /** The user has been told the take could not be brought back yet; they are told once. */
  reported?: boolean;
}

/** What a take has beside its audio: the final results so far and the stretches still without text. */
export interface TakeText {
  segments: TranscriptEntry[];
  untranscribed: TimeRange[];
}

/** What take.json holds: the text, what the user gave the take so far, and when it was written. */
export interface TakeRecord extends TakeText {
  title?: string;
  tags?: string[];
  /** Photos, each already a file in the recording's "attachments" folder. */
  attachments?: ParkedAttachment[];
  /** When the journal last wrote, ISO 8601: where a take that ended unsaved stopped. */
  writtenAt?: string;
}

// Every change is a read of the list, a change and a write back, one at a time.
let listTail: Promise<unknown> = Promise.resolve();
function changeTakes(change: (takes: UnsavedTake[]) => UnsavedTake[]): Promise<void> {
  const next = listTail.then(async () => settingsStore.set(UNSAVED_TAKES_KEY, change(await readUnsavedTakes())));
  listTail = next.catch(() => undefined);
  return next;
}

export const markTakeReported = (id: string) =>
  changeTakes((takes) => takes.map((take) => (take.id === id ? { ...take, reported: true } : take)));

export async function readUnsavedTakes(): Promise<UnsavedTake[]> {
  const stored = await settingsStore.get(UNSAVED_TAKES_KEY);
  return Array.isArray(stored) ? (stored as UnsavedTake[]) : [];
}

interface TakeFiles {
  folder: string;
  audio: string;
  text: string;
  wav: string;
}

export async function takeFiles(take: Pick<UnsavedTake, 'id' | 'userId'>): Promise<TakeFiles> {
  const folder = await recordingFolder(take.userId, take.id);
  const [audio, text, wav] = await Promise.all([TAKE_AUDIO_FILE_NAME, TAKE_TRANSCRIPT_FILE_NAME, TAKE_WAV_FILE_NAME].map((name) => join(folder, name)));
  return { folder, audio, text, wav };
}

/** A hold on a take's journal: while it lasts, no other program on this home (nor this page) gets one. */
interface TakeHold {
  release(): Promise<void>;
}

async function holdTake(take: Pick<UnsavedTake, 'id' | 'userId'>): Promise<TakeHold | null> {
  const rid = await lockFile(await join((await takeFiles(take)).folder, TAKE_LOCK_FILE_NAME));
  return rid === null ? null : { release: () => unlockFile(rid) };
}

/**
 * Runs `work` as the owner of the take's journal, and answers what it gave; null, without running
 * it, while another holds the journal: a take under way, in this page or in another program on
 * this home (a home two computers share). A program that ends lets go of its takes.
 */
export async function asTakeOwner<T>(take: Pick<UnsavedTake, 'id' | 'userId'>, work: () => Promise<T>): Promise<{ done: T } | null> {
  const hold = await holdTake(take);
  if (!hold) return null;
  try {
    return { done: await work() };
  } finally {
    await hold.release().catch(() => undefined);
  }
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

/** What the user has named and tagged the take so far. */
export interface TakeDraft {
  title?: string;
  tags?: string[];
}

/**
 * The journal of one take. Its writes run one at a time; a failed write is logged and tried again
 * with the next flush. An append that fails leaves the file as it was, so the next flush sends
 * the same chunks again and the audio stays in step with the text.
 */
export class TakeJournal {
  private writtenChunks = 0;
  private writtenBytes = 0;
  private forgotten = false;
  private tail: Promise<void> = Promise.resolve();
  // Settles once the appends asked for so far are done: the take's WAV waits for its audio, not its text.
  private audioTail: Promise<void> = Promise.resolve();
  private files: Promise<TakeFiles>;
  private text: TakeText = { segments: [], untranscribed: [] };
  private draft: TakeDraft = {};
  private draftWrite: Promise<void> | null = null;
  private photos = new Map<string, ParkedAttachment>();
  private hold: TakeHold | null = null;

  /** `onAppendFailed`: the audio could not be added to the disk (a full disk, most often). */
  constructor(
    readonly take: UnsavedTake,
    private readonly onAppendFailed: (error: unknown) => void = () => undefined,
  ) {
    this.files = takeFiles(take);
  }

  /** Lists the take and makes its folder; the capture never waits for it. */
  begin(): Promise<void> {
    return this.enqueue(async () => {
      const { folder, audio } = await this.files;
      await makeFolderDurably(folder);
      // Held before the take is listed, so whoever finds it listed finds it held. A journal that
      // cannot be held is still kept: its audio matters more than the hold.
      this.hold = await holdTake(this.take).catch((error: unknown) => {
        console.error('[recording] could not hold the take on disk as its own:', loggableError(error));
        return null;
      });
      await writeFile(audio, new Uint8Array(), DURABLE);
      await changeTakes((takes) => [...takes.filter((t) => t.id !== this.take.id), this.take]);
    });
  }

  /** Appends the chunks not yet on disk and rewrites the text so far. */
  flush(chunks: readonly Int16Array[], text: TakeText): Promise<void> {
    this.text = text;
    let appended!: () => void;
    this.audioTail = new Promise((resolve) => (appended = resolve));
    return this.enqueue(async () => {
      try {
        if (!this.forgotten) await this.append(chunks);
      } finally {
        appended();
      }
      await this.writeRecord();
    });
  }

  private async append(chunks: readonly Int16Array[]): Promise<void> {
    const { audio } = await this.files;
    const count = chunks.length;
    if (count <= this.writtenChunks) return;
    const bytes = pcmBytes(chunks.slice(this.writtenChunks, count));
    try {
      // On the disk at each flush: a power cut loses at most what came since the last one.
      await writeFile(audio, bytes, { append: true, ...DURABLE });
    } catch (error) {
      this.onAppendFailed(error);
      throw error;
    }
    this.writtenChunks = count;
    this.writtenBytes += bytes.length;
  }

  /**
   * After the appends already asked for (beside the text they wrote): the take's WAV, made by the
   * shell from take.pcm (its header, then the audio copied natively), so the page never builds
   * the take's WAV. Every write asked for later waits for it. Rejects unless the journal holds all
   * `chunks` of the take. `whileCopying` as for `writeWavFromPcm`.
   */
  wavFile(chunks: number, whileCopying?: () => void): Promise<string> {
    const made = this.audioTail.then(async () => {
      if (this.forgotten || this.writtenChunks !== chunks) throw new Error('the journal does not hold the whole take');
      const { folder, audio } = await this.files;
      return writeWavFromPcm(folder, TAKE_WAV_FILE_NAME, audio, this.writtenBytes, whileCopying);
    });
    const settled = made.then(
      () => undefined,
      () => undefined,
    );
    this.tail = Promise.all([this.tail, settled]).then(() => undefined);
    return made;
  }

  /** The name and tags the user has given the take so far. */
  noteDraft(draft: TakeDraft): Promise<void> {
    this.draft = { ...this.draft, ...draft };
    // Typing asks for a write per key: one write waiting takes every change made meanwhile.
    if (this.draftWrite) return this.draftWrite;
    const write = this.enqueue(() => {
      this.draftWrite = null;
      return this.writeRecord();
    });
    this.draftWrite = write;
    return write;
  }

  /** A photo the user attached: copied from where it was picked (or written) into the folder. */
  keepPhoto(attachment: SessionAttachment & { sourcePath?: string }): Promise<void> {
    return this.enqueue(async () => {
      if (this.forgotten) return;
      const folder = await join((await this.files).folder, ATTACHMENTS_DIR_NAME);
      await makeFolderDurably(folder);
      const name = `${attachment.id}_${attachment.fileName}`;
      const path = await join(folder, name);
      const copied = attachment.sourcePath
        ? await copyFileAtomically(attachment.sourcePath, path).then(
            () => true,
            () => false,
          )
        : false;
      // A picked file the shell can no longer reach is written from the bytes the session holds.
      if (!copied) await writeAtomically(folder, name, attachment.bytes);
      this.photos.set(attachment.id, { path, fileName: attachment.fileName, contentType: attachment.contentType, timestampSec: attachment.timestampSec });
      await this.writeRecord();
    });
  }

  /** A photo the user took out of the session. */
  dropPhoto(id: string): Promise<void> {
    return this.enqueue(async () => {
      const photo = this.photos.get(id);
      if (!photo) return;
      this.photos.delete(id);
      await this.writeRecord();
      await remove(photo.path).catch(() => undefined);
    });
  }

  private async writeRecord(): Promise<void> {
    if (this.forgotten) return;
    const record: TakeRecord = {
      ...this.text,
      ...this.draft,
      attachments: [...this.photos.values()],
      writtenAt: new Date().toISOString(),
    };
    await writeAtomically((await this.files).folder, TAKE_TRANSCRIPT_FILE_NAME, new TextEncoder().encode(JSON.stringify(record)));
  }

  /**
   * After the writes already asked for, so a late one cannot list the take again. `photos`: the
   * take is discarded, so its photos go too (a save has parked or uploaded them).
   */
  forget(options: { photos?: boolean } = {}): Promise<void> {
    this.forgotten = true;
    return this.enqueue(async () => {
      try {
        if (options.photos) for (const photo of this.photos.values()) await remove(photo.path).catch(() => undefined);
        await forgetTake(this.take, await this.files);
      } finally {
        // The take is no longer under way, whether or not its journal could go.
        await this.hold?.release().catch(() => undefined);
        this.hold = null;
      }
    });
  }

  private enqueue(work: () => Promise<void>): Promise<void> {
    this.tail = this.tail.then(work).catch((error: unknown) => {
      console.error('[recording] could not keep the take on disk:', error instanceof Error ? error.message : String(error));
    });
    return this.tail;
  }
}

/** Keeps the journal's photos in step with the session's; answers the function that stops it. */
export function watchSessionPhotos(journal: TakeJournal): () => void {
  return useRecordingStore.subscribe((state, previous) => {
    if (state.sessionAttachments === previous.sessionAttachments) return;
    const before = new Set(previous.sessionAttachments.map((attachment) => attachment.id));
    const now = new Set(state.sessionAttachments.map((attachment) => attachment.id));
    for (const attachment of state.sessionAttachments) if (!before.has(attachment.id)) void journal.keepPhoto(attachment);
    for (const id of before) if (!now.has(id)) void journal.dropPhoto(id);
  });
}

/**
 * The take is saved, parked or discarded: its journal goes (its files, when known, as the journal
 * named them), with the temporaries of its text and WAV that a write cut short left.
 */
export async function forgetTake(take: Pick<UnsavedTake, 'id' | 'userId'>, files?: TakeFiles): Promise<void> {
  const { folder, audio, text, wav } = files ?? (await takeFiles(take));
  const temporaries = await Promise.all([TAKE_TRANSCRIPT_FILE_NAME, TAKE_WAV_FILE_NAME].map((name) => join(folder, temporaryName(name))));
  await Promise.all([audio, text, wav, ...temporaries].map((path) => remove(path).catch(() => undefined)));
  await changeTakes((takes) => takes.filter((t) => t.id !== take.id));
}

/** Tests only. */
export function resetTakeJournalForTests(): void {
  listTail = Promise.resolve();
}
