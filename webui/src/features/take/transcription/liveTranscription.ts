// The live speech service's socket: address, messages and the notices about the live transcript.
import { streamingUrl as streamingEndpoint } from '../../../shared/config';
import type { TranscriptEntry } from '../../library/records/records';

export { streamingEndpoint };

export const OFFLINE_MODE_NOTICE =
  'No connection — transcribing on this device instead (English only). The full transcript is produced when you stop.';
export const LIVE_UNAVAILABLE_NOTICE =
  'Live transcript is unavailable right now. Recording continues — the audio will still be saved.';
export const CONNECTION_LOST_NOTICE =
  'Live transcript connection lost. Recording continues — the rest will be transcribed on this device when you stop.';
export const MULTI_LANGUAGE_NOTICE =
  "Live transcript is running in multi-language mode — the selected language wasn't available.";

export const KEEP_ALIVE_INTERVAL_MS = 8_000;
export const OPEN_TIMEOUT_MS = 10_000;
export const CLOSE_WAIT_MS = 2_500;

export const KEEP_ALIVE_MESSAGE = JSON.stringify({ type: 'KeepAlive' });
export const CLOSE_STREAM_MESSAGE = JSON.stringify({ type: 'CloseStream' });

export function streamingUrl(languageCode: string): string {
  const query = new URLSearchParams({
    model: 'nova-3',
    language: languageCode,
    punctuate: 'true',
    smart_format: 'true',
    interim_results: 'true',
    vad_events: 'false',
    endpointing: '10',
    encoding: 'linear16',
    sample_rate: '16000',
    channels: '1',
  });
  return `${streamingEndpoint}?${query.toString()}`;
}

/** The languages to try, in order: the recording's own, then multi-language recognition. */
export function languageCandidates(languageCode: string): string[] {
  return languageCode === 'multi' || languageCode.startsWith('en') ? [languageCode] : [languageCode, 'multi'];
}

export function refusalText(code: number, reason: string): string {
  return `The transcription service refused the connection (code ${code}${reason ? `: ${reason}` : ''})`;
}

export type LiveResult = { kind: 'final'; text: string; segment: TranscriptEntry } | { kind: 'interim'; text: string };

/**
 * One message of the service as a transcript piece, or null for anything without a transcript.
 * `offsetSeconds` is the recording time at which this connection began receiving audio: the
 * service counts from the connection's first audio, the transcript from the recording's start.
 */
export function parseLiveResult(data: unknown, offsetSeconds = 0): LiveResult | null {
  if (typeof data !== 'string') return null;
  let message: unknown;
  try {
    message = JSON.parse(data);
  } catch {
    return null;
  }
  if (message === null || typeof message !== 'object') return null;
  const { channel, is_final, start, duration } = message as Record<string, unknown>;
  const alternatives = (channel as { alternatives?: unknown } | null | undefined)?.alternatives;
  const transcript = Array.isArray(alternatives) ? (alternatives[0] as { transcript?: unknown } | undefined)?.transcript : undefined;
  if (typeof transcript !== 'string' || transcript === '') return null;
  if (is_final !== true) return { kind: 'interim', text: transcript };
  const segment: TranscriptEntry = { text: transcript };
  if (typeof start === 'number') {
    segment.start = start + offsetSeconds;
    if (typeof duration === 'number') segment.end = start + duration + offsetSeconds;
  }
  return { kind: 'final', text: transcript, segment };
}
