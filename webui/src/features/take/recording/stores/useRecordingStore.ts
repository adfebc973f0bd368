import { create } from 'zustand';
import type { TranscriptEntry } from '../../../library/records/records';

export type RecordingStatus = 'idle' | 'connecting' | 'recording' | 'paused' | 'stopping' | 'reviewing' | 'finalizing';

export interface SessionAttachment {
  id: string;
  fileName: string;
  contentType: string;
  bytes: Uint8Array;
  timestampSec: number;
  previewUrl: string;
  /** Where the user picked it: the take's copy on disk is made from the file, not from the bytes. */
  sourcePath?: string;
}

export interface SaveFailure {
  recordingName: string;
  message: string;
  /** The take is still held here: saves it again. */
  retry?: () => void;
}

export const MAX_AUDIO_LEVELS = 200;

interface RecordingFields {
  status: RecordingStatus;
  finalText: string;
  interimText: string;
  segments: TranscriptEntry[];
  error: string | null;
  micBlocked: boolean;
  durationSeconds: number;
  previewUrl: string | null;
  /** The finished take's length from its audio, for the review before its preview is opened. */
  previewSeconds: number;
  audioLevels: number[];
  sessionAttachments: SessionAttachment[];
  transcriptNotice: string | null;
  /** The take can no longer be written to this computer as it is recorded (a full disk). */
  keepNotice: string | null;
  saveFailure: SaveFailure | null;
  processingMessage: string | null;
}

interface RecordingActions {
  /** A take begins: everything of the last one goes, and it connects. */
  takeOpened(): void;
  /** The microphone is captured (at start, or again after a pause). */
  captureStarted(): void;
  takePaused(): void;
  stopPressed(): void;
  /** The take is finished and waits for Save or Discard; `previewUrl` plays its `seconds` of audio. */
  reviewReady(previewUrl: string | null, seconds: number): void;
  /** A start ended before capture began: with the reason, or without (the session ended meanwhile). */
  startEnded(error?: { message: string; micBlocked: boolean }): void;
  takeDiscarded(): void;
  /** The take in review went to its save, with its photos. */
  takeReleased(): void;
  /** The quit flow saves the take in review in the foreground. */
  exitSaveStarted(): void;
  /** That save failed: the take stays in review, with the reason. */
  exitSaveFailed(message: string): void;
  setStatus(status: RecordingStatus): void;
  appendFinal(text: string, segment?: TranscriptEntry): void;
  replaceSegments(segments: TranscriptEntry[]): void;
  setInterim(text: string): void;
  setError(message: string | null, micBlocked?: boolean): void;
  setDuration(seconds: number): void;
  setPreviewUrl(url: string | null): void;
  pushAudioLevel(level: number): void;
  addSessionAttachment(attachment: SessionAttachment): void;
  removeSessionAttachment(id: string): void;
  clearSessionAttachments(): void;
  setTranscriptNotice(notice: string | null): void;
  setKeepNotice(notice: string | null): void;
  setSaveFailure(failure: SaveFailure | null): void;
  setProcessingMessage(message: string | null): void;
  reset(): void;
}

export type RecordingState = RecordingFields & RecordingActions;

const initialFields = (): Omit<RecordingFields, 'saveFailure'> => ({
  status: 'idle',
  finalText: '',
  interimText: '',
  segments: [],
  error: null,
  micBlocked: false,
  durationSeconds: 0,
  previewUrl: null,
  previewSeconds: 0,
  audioLevels: [],
  sessionAttachments: [],
  transcriptNotice: null,
  keepNotice: null,
  processingMessage: null,
});

function revokeAll(attachments: readonly SessionAttachment[]): void {
  for (const attachment of attachments) URL.revokeObjectURL(attachment.previewUrl);
}

/** The one recording of this window as the screens see it. The controller is its main writer. */
export const useRecordingStore = create<RecordingState>()((set, get) => ({
  ...initialFields(),
  saveFailure: null,

  takeOpened: () => {
    get().reset();
    set({ status: 'connecting' });
  },
  captureStarted: () => set({ status: 'recording' }),
  takePaused: () =>
    set((state) => ({ status: 'paused', audioLevels: [...state.audioLevels.slice(-(MAX_AUDIO_LEVELS - 1)), 0] })),
  stopPressed: () => set({ status: 'stopping' }),
  reviewReady: (previewUrl, seconds) => set({ status: 'reviewing', previewSeconds: seconds, ...(previewUrl ? { previewUrl } : {}) }),
  startEnded: (error) => set({ status: 'idle', ...(error ? { error: error.message, micBlocked: error.micBlocked } : {}) }),
  takeDiscarded: () => {
    set({ status: 'idle' });
    get().reset();
  },
  takeReleased: () => {
    revokeAll(get().sessionAttachments);
    set({ status: 'idle', previewUrl: null, previewSeconds: 0, sessionAttachments: [] });
  },
  exitSaveStarted: () => set({ status: 'finalizing' }),
  exitSaveFailed: (message) => set({ status: 'reviewing', error: message, micBlocked: false }),
  setStatus: (status) => set({ status }),
  appendFinal: (text, segment) =>
    set((state) => ({
      finalText: state.finalText === '' ? text : `${state.finalText} ${text}`,
      interimText: '',
      ...(segment ? { segments: [...state.segments, segment] } : {}),
    })),
  replaceSegments: (segments) =>
    set({ segments, finalText: segments.map((segment) => segment.text).join(' '), interimText: '' }),
  setInterim: (text) => set({ interimText: text }),
  setError: (message, micBlocked = false) => set({ error: message, micBlocked }),
  setDuration: (seconds) => set({ durationSeconds: seconds }),
  setPreviewUrl: (url) => set({ previewUrl: url }),
  pushAudioLevel: (level) =>
    set((state) => ({ audioLevels: [...state.audioLevels.slice(-(MAX_AUDIO_LEVELS - 1)), level] })),
  addSessionAttachment: (attachment) =>
    set((state) => ({ sessionAttachments: [...state.sessionAttachments, attachment] })),
  removeSessionAttachment: (id) => {
    const found = get().sessionAttachments.find((attachment) => attachment.id === id);
    if (!found) return;
    URL.revokeObjectURL(found.previewUrl);
    set((state) => ({ sessionAttachments: state.sessionAttachments.filter((attachment) => attachment.id !== id) }));
  },
  clearSessionAttachments: () => {
    revokeAll(get().sessionAttachments);
    set({ sessionAttachments: [] });
  },
  setTranscriptNotice: (notice) => set({ transcriptNotice: notice }),
  setKeepNotice: (notice) => set({ keepNotice: notice }),
  setSaveFailure: (failure) => set({ saveFailure: failure }),
  setProcessingMessage: (message) => set({ processingMessage: message }),
  // The preview URL is revoked by whoever made it (discard, the save's release), not here.
  // The controller ends a session (status "idle") before it resets; a reset that arrives while a
  // take is still open comes from a sign-out and must not wipe the take.
  reset: () => {
    if (get().status !== 'idle') {
      console.warn('[recording] reset while a recording is open: the recording is kept');
      return;
    }
    revokeAll(get().sessionAttachments);
    set(initialFields());
  },
}));
