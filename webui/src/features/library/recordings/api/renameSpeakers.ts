import { apiClient } from '../../../../shared/session/api/apiClient';

export interface RenameSpeakersRequest {
  recordingId: string;
  transcriptLocation: string;
  speakerMappings: Record<string, string>;
}

export async function renameSpeakers({ recordingId, transcriptLocation, speakerMappings }: RenameSpeakersRequest): Promise<void> {
  await apiClient.post('/database/update/transcript-speaker', {
    transcript_location: transcriptLocation,
    speaker_mappings: speakerMappings,
    recording_id: recordingId,
  });
}
