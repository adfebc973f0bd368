// Refinement: the service re-transcribes a recording's audio with speakers, as a job the client
// starts, polls and acknowledges. It runs outside any screen, one at a time per recording, so
// leaving the details screen neither stops it nor lets a new visit start a second job.
import { errorText } from '../../../../shared/session/utils/errorTexts';
import { ackRefinementJob, fetchRefinementJob, isRefinementFinished, startRefinementJob, type RefinementJob } from '../../../ai/api/refinementJobs';
import { uploadForRefinement } from '../../../ai/api/uploadForRefinement';
import { polledRefinementPercent } from '../../../ai/utils/refinementStep';
import { normalizeTranscript, type RecordingRecord } from '../../records/records';
import { trackContentWork } from '../../actions/stores/contentWork';
import { contentStoreTarget } from '../../actions/utils/contentUpdates';
import { updateTranscriptContent } from '../../recordings/api/updateTranscriptContent';
import { confinedLocalPath, reloadRecording, type FolderOwner } from '../../recordings/content/recordingContent';
import { loggableError } from '../../recordings/utils/loggableError';
import { localAudioOnDisk, updateLocalTranscript } from '../../../saving/storage/localRecordingStorage';
import { isPassingFailure } from '../../../saving/parked/utils/failureKinds';
import { useRefinementRuns, type ResultDialog } from '../stores/useRefinementRuns';

export const POLL_INTERVAL_MS = 3000;
export const RESET_DELAY_MS = 800;

export interface RefinementRequest {
  record: RecordingRecord;
  owner: FolderOwner;
  audioUrl: string;
  contentLanguage: string | null;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

const present = <T>(value: T | null | undefined): T | undefined => (value === null ? undefined : value);

// A service that answers no poll for about a minute is taken as gone: the banner must not stay for ever.
export const MAX_MISSED_POLLS = 20;
export const REFINE_FAILED_TEXT = 'Could not refine transcript. Please try again.';

async function pollUntilFinished(jobId: string, report: (step: string, percent: number) => void): Promise<RefinementJob> {
  let job: RefinementJob | null = null;
  let missed = 0;
  for (;;) {
    try {
      job = await fetchRefinementJob(jobId);
      missed = 0;
    } catch (error) {
      // The job runs on regardless: a blip is tried again at the next tick, a refusal ends here.
      if (!isPassingFailure(error)) throw error;
      console.warn('[recording] refinement poll failed, trying again:', loggableError(error));
      if (++missed >= MAX_MISSED_POLLS) throw new Error(REFINE_FAILED_TEXT, { cause: error });
    }
    if (job && isRefinementFinished(job.status)) return job;
    await wait(POLL_INTERVAL_MS);
    if (job) report(job.status, polledRefinementPercent(job.status));
  }
}

async function storeRefined(request: RefinementRequest, job: RefinementJob, segments: ReturnType<typeof normalizeTranscript>) {
  const target = await contentStoreTarget(request.record, request.owner);
  const regenerated = job.summary_regenerated === true;
  if (target.localPath) {
    await updateLocalTranscript(target.localPath, {
      segments,
      is_refined: true,
      // A rewritten summary takes its own translation along, so no stale one stays beside it.
      ...(regenerated && {
        summary: job.summary ?? null,
        action_items: job.action_items ?? null,
        summary_en: job.summary_en ?? null,
        action_items_en: job.action_items_en ?? null,
        original_language: job.original_language ?? null,
      }),
    });
    return;
  }
  await updateTranscriptContent({
    recordingId: String(request.record.id),
    transcriptLocation: target.transcriptLocation,
    newSegments: segments,
    isRefined: true,
    ...(regenerated && {
      summary: present(job.summary),
      actionItems: present(job.action_items),
      summaryEn: present(job.summary_en),
      actionItemsEn: present(job.action_items_en),
      originalLanguage: present(job.original_language),
    }),
  });
}

async function refine(request: RefinementRequest, report: (step: string, percent: number) => void): Promise<ResultDialog> {
  const id = String(request.record.id);
  const fileName = request.record.file_name ?? '';
  // Checked first: a refinement with nowhere to store its transcript would only look successful.
  await contentStoreTarget(request.record, request.owner);
  report('uploading', 20);
  // A recording on this computer goes from its own file; the player's copy stays the player's.
  const onDisk = request.record.file_location === 'local' ? await localAudioOnDisk(await confinedLocalPath(request.record.file_url, request.record)) : null;
  const uniqueFilename = await uploadForRefinement(onDisk ?? request.audioUrl, fileName);
  report('queued', 45);
  const { job_id: jobId } = await startRefinementJob({
    uniqueFilename,
    recordingId: id,
    fileName,
    contentLanguage: request.contentLanguage ?? undefined,
  });
  const job = await pollUntilFinished(jobId, report);
  if (job.status === 'failed') throw new Error(job.error_detail || 'Refinement failed. Please try again.');
  const segments = normalizeTranscript(job.segments);
  if (segments.length === 0) throw new Error('The refined transcript came back empty.');
  report('saving', 95);
  await storeRefined(request, job, segments);
  await ackRefinementJob(jobId);
  report('complete', 100);
  void reloadRecording(id);
  return {
    type: 'success',
    title: 'Transcript Refined Successfully',
    message:
      job.summary_regenerated === true
        ? 'The transcript has been refined, and the summary and action items were regenerated from it.'
        : 'The transcript has been refined and is now available.',
  };
}

/** Starts a refinement of the recording unless one runs already; answers whether it started. */
export function startRefinement(request: RefinementRequest): boolean {
  const id = String(request.record.id);
  const runs = useRefinementRuns.getState();
  if (runs.runs[id]) return false;
  runs.runStarted(id);
  const report = (step: string, percent: number) => useRefinementRuns.getState().stepReached(id, step, percent);
  void trackContentWork(id, () => refine(request, report))
    .catch((error: unknown): ResultDialog => {
      console.error('[recording] refinement failed:', loggableError(error));
      return { type: 'error', title: 'Refinement Failed', message: errorText(error, REFINE_FAILED_TEXT) };
    })
    .then((result) => {
      useRefinementRuns.getState().runEnded(id, result);
      setTimeout(() => useRefinementRuns.getState().runCleared(id), RESET_DELAY_MS);
    });
  return true;
}
