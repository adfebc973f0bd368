// The actions that change a recording's stored content (regenerate, rename speakers, translate,
// refine), counted by recording id while they run: a move to the cloud must not empty the folder
// that one of them is about to write into.
const running = new Map<string, number>();

/** Runs `task` as content work on the recording; the count holds until it settles. */
export async function trackContentWork<T>(recordingId: string, task: () => Promise<T>): Promise<T> {
  running.set(recordingId, (running.get(recordingId) ?? 0) + 1);
  try {
    return await task();
  } finally {
    const left = (running.get(recordingId) ?? 1) - 1;
    if (left > 0) running.set(recordingId, left);
    else running.delete(recordingId);
  }
}

export const contentWorkRunning = (recordingId: string) => running.has(recordingId);
