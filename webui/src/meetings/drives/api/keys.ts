import * as v from 'valibot';
import { answerObject } from '../../../frame/session/utils/readAnswer';

export type DriveName = 'google' | 'onedrive';

export const driveKeys = {
  all: ['drives'] as const,
  status: (drive: DriveName) => ['drives', drive, 'status'] as const,
  organizationStorage: () => ['drives', 'organization', 'status'] as const,
  recordingPolicy: () => ['drives', 'organization', 'recording-policy'] as const,
};

export interface DriveStatus {
  connected: boolean;
}

/** Only `true` counts as connected. */
export const driveStatusSchema = answerObject({ connected: v.fallback(v.boolean(), false) });
