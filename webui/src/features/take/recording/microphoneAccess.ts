// The microphone at Start: the permission prompt brought to the front, and what the user is told
// when there is no microphone or access is blocked.
import type { MicrophoneCapture } from '../capture/MicrophoneCapture';

export const NO_MICROPHONE_MESSAGE = 'No microphone was found. Connect one and try again.';
export const MIC_BLOCKED_MESSAGE = 'Microphone access is blocked. Allow microphone access for desktop apps, then try again.';

// WebKit reports OverconstrainedError when there is no capture device at all.
const NO_DEVICE_ERRORS = new Set(['NotFoundError', 'DevicesNotFoundError', 'OverconstrainedError']);

export class MicPermissionError extends Error {
  constructor(message: string, options?: ErrorOptions) {
    super(message, options);
    this.name = 'MicPermissionError';
  }
}

/** Asks for the microphone; rejects with the text to show. `showPrompt` brings the window that asks to the front. */
export async function requestMicrophone(mic: Pick<MicrophoneCapture, 'requestAccess'>, showPrompt: () => Promise<void>): Promise<void> {
  if (!navigator.userAgent.includes('Macintosh')) {
    try {
      const permission = await navigator.permissions.query({ name: 'microphone' as PermissionName });
      if (permission.state !== 'granted') await showPrompt();
    } catch {
      // Only brings the prompt to the front; the access request below decides.
    }
  }
  try {
    await mic.requestAccess();
  } catch (error) {
    console.error('[recording] microphone access failed:', error);
    const name = (error as { name?: unknown } | null)?.name;
    if (typeof name === 'string' && NO_DEVICE_ERRORS.has(name)) throw new Error(NO_MICROPHONE_MESSAGE, { cause: error });
    throw new MicPermissionError(MIC_BLOCKED_MESSAGE, { cause: error });
  }
}
