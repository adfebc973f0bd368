// Every query of a recording starts with "recordings", so one invalidation refreshes the history
// list, the details and the attachments together.
export const recordingKeys = {
  all: ['recordings'] as const,
  pages: (limit: number) => ['recordings', 'pages', limit] as const,
  detail: (id: string) => ['recordings', 'detail', id] as const,
  content: (source: 'platform' | 'google' | 'onedrive' | 'local', id: string) => ['recordings', 'content', source, id] as const,
  /** Whether a local recording's transcript file is on this computer. */
  localAvailability: (id: string, transcriptLocation: string) =>
    ['recordings', 'local-available', id, transcriptLocation] as const,
  attachments: (id: string) => ['recordings', 'attachments', id] as const,
};

export const statsKeys = {
  all: ['stats'] as const,
};
