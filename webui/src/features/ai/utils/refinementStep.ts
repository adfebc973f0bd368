const STEP_TEXTS: Readonly<Record<string, string>> = {
  uploading: 'Uploading audio file...',
  queued: 'Waiting for the server...',
  diarizing: 'Analyzing voices & speakers...',
  summarizing: 'Rewriting summary & action items...',
  translating: 'Translating summary & action items...',
  saving: 'Saving refined transcript...',
  complete: 'Done!',
};

/** The progress text of a refinement step; the empty step and unknown statuses read "Working...". */
export function refinementStep(step: string): string {
  return Object.hasOwn(STEP_TEXTS, step) ? STEP_TEXTS[step] : 'Working...';
}

const POLLED_PERCENT: Readonly<Record<string, number>> = { queued: 50, diarizing: 55, summarizing: 70, translating: 85 };

/** The percentage shown for a status a poll of the job reports. */
export function polledRefinementPercent(status: string): number {
  return Object.hasOwn(POLLED_PERCENT, status) ? POLLED_PERCENT[status] : 50;
}
