import * as v from 'valibot';
import { answerObject } from '../../../shared/session/utils/readAnswer';

export const driveKeys = {
  all: ['drives'] as const,
  /** The user's own drives, both in one answer. */
  connections: () => ['drives', 'connections'] as const,
  organizationStorage: () => ['drives', 'organization', 'status'] as const,
};

export interface DriveStatus {
  connected: boolean;
}

/** Only `true` counts as connected. */
export const driveStatusSchema = answerObject({ connected: v.fallback(v.boolean(), false) });
