import { apiClient } from '../../../../shared/session/api/apiClient';

/** Tells the service how much recorded time a discard threw away. */
export async function reportDiscardedTime(seconds: number): Promise<void> {
  try {
    await apiClient.post('/database/recording-time/discarded', { duration_seconds: seconds });
  } catch {
    // Not worth a word to the user, and not retried.
  }
}
