import { apiClient } from '../../../../shared/session/api/apiClient';
import { answerObject, field, readAnswer, recordId } from '../../../../shared/session/utils/readAnswer';

export interface LocalRecordingRegistration {
  id: string;
  fileName: string;
  fileTags: readonly string[];
  audioPath: string;
  transcriptPath: string;
  durationSeconds: number;
  language: string;
  recordingType: 'live' | 'pre-recorded';
  preRecordedJobId?: string;
}

export async function registerLocalRecording(registration: LocalRecordingRegistration): Promise<{ id?: string | number }> {
  const body: Record<string, unknown> = {
    id: registration.id,
    file_name: registration.fileName,
    file_tags: registration.fileTags.join(';'),
    file_url: registration.audioPath,
    duration: Math.round(registration.durationSeconds),
    language: registration.language,
    transcript_location: registration.transcriptPath,
    recording_type: registration.recordingType,
  };
  if (registration.preRecordedJobId) body.pre_recorded_job_id = registration.preRecordedJobId;
  const response = await apiClient.post('/database/upload', body);
  return readAnswer(answerObject({ id: field(recordId) }), response.data);
}
