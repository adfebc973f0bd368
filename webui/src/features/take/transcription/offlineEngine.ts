// The web UI's side of the shell's on-device engine. Its error texts reach only the log.
import { invoke } from '../../../shared/native/core';
import type { TranscriptEntry } from '../../library/records/records';

export const OFFLINE_PROMPT = 'This is a work meeting transcript.';
export const OFFLINE_PASS_INTERVAL_MS = 15_000;
export const OFFLINE_PASS_MIN_SAMPLES = 32_000;

interface EngineSegment {
  start: number;
  end: number;
  text: string;
}

interface EngineResult {
  text: string;
  segments: EngineSegment[];
  duration_seconds: number;
}

export interface OfflineTranscript {
  text: string;
  segments: TranscriptEntry[];
  durationSeconds: number;
}

export async function offlineWarmup(): Promise<void> {
  await invoke('offline_whisper_warmup');
}

// Halves go up (Math.round), to the nearest hundredth.
const hundredths = (seconds: number) => Math.round(seconds * 100) / 100;

export async function offlineTranscribe(
  wav: Uint8Array,
  options: { prompt?: string; offsetSeconds?: number } = {},
): Promise<OfflineTranscript> {
  const offset = options.offsetSeconds ?? 0;
  // The engine is always asked for English, whatever the recording's language.
  const headers: Record<string, string> = { 'x-language': 'en' };
  if (options.prompt) headers['x-prompt'] = options.prompt;
  const result = await invoke<EngineResult>('offline_whisper_transcribe', wav, { headers });
  return {
    text: result.text,
    segments: result.segments.map((segment) => ({
      text: segment.text,
      start: hundredths(segment.start + offset),
      end: hundredths(segment.end + offset),
    })),
    durationSeconds: result.duration_seconds,
  };
}
