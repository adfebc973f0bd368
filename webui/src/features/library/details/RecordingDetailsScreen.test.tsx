import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { delay, http, HttpResponse } from 'msw';
import { renderScreen, signIn } from '../../account/testing/renderScreen';
import { queryClient } from '../../../shared/session/queryClient';
import type { FakeHandler, FakeNative } from '../../../shared/native/fake';
import { freshFrame } from '../../../test/frameState';
import type { RecordingRecord } from '../records/records';
import { reloadRecording } from '../recordings/content/recordingContent';
import { usePendingSyncStore } from '../../saving/parked/stores/usePendingSyncStore';
import { enqueuePendingEntry, readPendingEntries } from '../../saving/parked/parkedQueue';
import { resetPendingSyncForTests } from '../../saving/parked/syncRun';
import type { PendingSyncEntry } from '../../saving/parked/parkedEntry';
import { fakeFiles, MEDIA_ORIGIN, type FakeFiles } from '../../../test/fakeFiles';
import { expectCalmScreen, inBoundary, UNREADABLE_ITEMS } from '../../../test/malformedAnswers';
import { API, startServiceServer } from '../../../test/serviceServer';
import { LOCAL_AUDIO_LEFT, RecordingDetailsScreen } from './components/RecordingDetailsScreen';

vi.mock('../../../shared/native/http', async (importOriginal) => ({ ...(await importOriginal<object>()), fetch: (await import('../../../test/shellFetch')).shellFetchPassThrough }));

const { server, sent } = startServiceServer();
const USER = 7;
const FOLDER = `/home/user/Downloads/Zorpavello/${USER}/r1`;
let native: FakeNative;
let fs: FakeFiles;
let blobs: number;

beforeEach(() => {
  fs = fakeFiles();
  native = freshFrame({}, { commands: fs.commands });
  resetPendingSyncForTests();
  usePendingSyncStore.setState({ entries: [] });
  signIn({ id: USER, email: 'jo@zorpavello.test' });
  blobs = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:audio-${++blobs}`);
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  resetPendingSyncForTests();
  native.uninstall();
});

const localRecord = (fields: Partial<RecordingRecord> = {}): RecordingRecord => ({
  id: 'r1',
  file_name: 'Weekly sync',
  file_tags: 'Team;;Client;',
  created_at: '2026-03-05T14:07:00Z',
  duration: 65,
  file_location: 'local',
  file_url: `${FOLDER}/recording.wav`,
  transcript_location: `${FOLDER}/transcript.json`,
  recording_type: 'live',
  ...fields,
});
const json = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));
const TRANSCRIPT = { segments: [{ text: 'Hello everyone', start: 0, end: 3 }, { text: 'Next item', start: 3, end: 7 }], summary: null, action_items: null };

function serve(record: RecordingRecord | null, ...more: Parameters<typeof server.use>) {
  server.use(
    http.get(`${API}/database/recording/r1/attachments`, () => HttpResponse.json({ data: { attachments: [] } })),
    http.get(`${API}/database/recording/r1`, () =>
      record ? HttpResponse.json({ data: record }) : HttpResponse.json({ message: 'not found' }, { status: 404 }),
    ),
    ...more,
  );
}
function localFiles({ audio = true, transcript = TRANSCRIPT as unknown }: { audio?: boolean; transcript?: unknown } = {}) {
  if (transcript !== null) fs.files.set(`${FOLDER}/transcript.json`, json(transcript));
  if (audio) fs.files.set(`${FOLDER}/recording.wav`, new Uint8Array([82, 73, 70, 70]));
}
function open(at = '/recordings/r1') {
  renderScreen(<RecordingDetailsScreen />, { path: '/recordings/:id', at });
  return userEvent.setup();
}
const audio = () => screen.queryByTestId('details-audio') as HTMLAudioElement | null;
const location = () => screen.getByTestId('location').textContent;
const addressed = (path: string) => native.callsOf('fs.media_url').filter((c) => (c.args as { path: string }).path === path).length;
/** Holds every call of `command` until released, as a slow disk would. */
function hold(command: string) {
  let release = () => {};
  const released = new Promise<void>((resolve) => (release = resolve));
  const commands = { ...fs.commands, [command]: async (...call: Parameters<FakeHandler>) => { await released; return fs.commands[command](...call); } };
  native.uninstall();
  native = freshFrame({}, { commands });
  signIn({ id: USER, email: 'jo@zorpavello.test' });
  return { release };
}
const touchedPaths = () => native.calls.map((c) => (c.args as { path?: string } | null)?.path).filter(Boolean);

describe('loading', () => {
  it('shows "Loading Details...", then the transcript while the audio is still read, then the player', async () => {
    serve(localRecord());
    localFiles();
    const audioRead = hold('fs.media_url');
    open();
    expect(screen.getByText('Loading Details...')).toBeInTheDocument();
    expect(await screen.findByText('Hello everyone')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Transcript' })).toBeInTheDocument();
    expect(screen.getByText('Duration: 1:05')).toBeInTheDocument();
    expect(screen.getAllByText(/^(Team|Client)$/)).toHaveLength(2);
    // The player waits for its audio; nothing else does.
    expect(audio()).toBeNull();
    expect(screen.getByText('Preparing audio...')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Play' })).toBeDisabled();
    expect(screen.queryByText(/audio file could not be found/)).not.toBeInTheDocument();
    audioRead.release();
    await waitFor(() => expect(audio()).toHaveAttribute('src', `${MEDIA_ORIGIN}/media/1`));
    expect(screen.getByRole('button', { name: 'Play' })).toBeEnabled();
    expect(screen.queryByText('Preparing audio...')).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Refine Transcript' })).toBeEnabled();
  });

  it('says the summary and action items are loading, offering no Regenerate, while the content is still read', async () => {
    serve(localRecord());
    localFiles();
    const transcriptRead = hold('fs.read_text_file');
    open();
    expect(await screen.findByText('Loading transcript…')).toBeInTheDocument();
    expect(screen.getByText('Loading summary…')).toHaveAttribute('role', 'status');
    expect(screen.getByText('Loading action items…')).toHaveAttribute('role', 'status');
    expect(screen.queryByText(/not been generated|No summary generated/)).not.toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Regenerate/ })).not.toBeInTheDocument();
    transcriptRead.release();
    expect(await screen.findByText('Hello everyone')).toBeInTheDocument();
    expect(screen.queryByText('Loading summary…')).not.toBeInTheDocument();
    expect(screen.getByText('No summary generated for this recording')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Regenerate Summary' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Regenerate Action Items/ })).toBeInTheDocument();
  });

  it('says so when the record cannot be loaded', async () => {
    serve(null);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true });
    open();
    await act(async () => vi.advanceTimersByTimeAsync(10_000));
    expect(await screen.findByText('Could not load this recording.')).toBeInTheDocument();
    expect(screen.queryByText('Recording Code: r1')).not.toBeInTheDocument();
    vi.useRealTimers();
  });

  it('plays cloud content from the answer of its drive', async () => {
    serve(
      { id: 'r1', file_name: 'Drive take', file_location: 'cloud', google_drive_file_id: 'g1' },
      http.get(`${API}/cloud/google/file/r1`, () =>
        HttpResponse.json({ data: { audio_url: 'https://drive.example/a.wav', transcript_data: { segments: [[0, 2, 'A', 'From the drive']] } } }),
      ),
    );
    open();
    expect(await screen.findByText('From the drive')).toBeInTheDocument();
    expect(audio()).toHaveAttribute('src', 'https://drive.example/a.wav');
    expect(screen.getByText('Google Drive')).toBeInTheDocument();
  });

  it('opens a parked recording the service does not know from its files, and deletes it without the service', async () => {
    const entry: PendingSyncEntry = {
      id: 'r1', userId: USER, kind: 'register-local', title: 'Parked take', tags: ['Team'], audioPath: `${FOLDER}/recording.wav`,
      audioFileName: 'recording.wav', transcriptPath: `${FOLDER}/transcript.json`, durationSeconds: 4, language: 'english',
      recordingType: 'live', createdAt: '2026-01-01T00:00:00.000Z', attachments: [], attempts: 0, lastError: null,
    };
    localFiles();
    await enqueuePendingEntry(entry);
    serve(null);
    const user = open();
    expect(await screen.findByText('Hello everyone')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Parked take' })).toBeInTheDocument();

    // Renaming goes to the queue entry, so the sync registers the new name.
    await user.click(screen.getByRole('button', { name: 'Rename' }));
    await user.clear(screen.getByRole('textbox', { name: 'Recording name' }));
    await user.type(screen.getByRole('textbox', { name: 'Recording name' }), 'Renamed take{Enter}');
    await waitFor(async () => expect((await readPendingEntries())[0].title).toBe('Renamed take'));
    expect(await screen.findByRole('heading', { name: 'Renamed take' })).toBeInTheDocument();

    // The service does not know it yet: the entry keeps the deletion for the sync.
    await user.click(screen.getByRole('button', { name: 'Delete audio file' }));
    await user.click(within(screen.getByRole('dialog', { name: 'Delete Audio File?' })).getByRole('button', { name: 'Delete Audio' }));
    expect(await screen.findByText(/The audio recording has been permanently deleted/)).toBeInTheDocument();
    expect((await readPendingEntries())[0].audioDeleted).toBe(true);
    expect(fs.files.has(`${FOLDER}/recording.wav`)).toBe(false);
    expect(screen.queryByText('The audio file could not be deleted. Please try again.')).not.toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Delete Recording' }));
    const dialog = screen.getByRole('dialog', { name: 'Delete Recording' });
    expect(dialog).toHaveTextContent('Are you sure you want to delete "Renamed take"? This action cannot be undone.');
    await user.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(location()).toBe('/history'));
    expect(await readPendingEntries()).toEqual([]);
    expect(fs.files.has(`${FOLDER}/transcript.json`)).toBe(false);
    expect(sent.filter((s) => s.method !== 'GET')).toEqual([]);
  });
});

describe('offline', () => {
  const parked: PendingSyncEntry = {
    id: 'r1', userId: USER, kind: 'register-local', title: 'Parked take', tags: [], audioPath: `${FOLDER}/recording.wav`,
    audioFileName: 'recording.wav', transcriptPath: `${FOLDER}/transcript.json`, durationSeconds: 4, language: 'english',
    recordingType: 'live', createdAt: '2026-01-01T00:00:00.000Z', attachments: [], attempts: 0, lastError: null,
  };
  it.each([
    { name: 'a parked recording the service cannot be asked about', parked: true },
    { name: 'a local recording whose record the service on loopback still gives', parked: false },
  ])('opens $name', async ({ parked: isParked }) => {
    localFiles();
    if (isParked) {
      await enqueuePendingEntry(parked);
      server.use(http.get(`${API}/database/recording/r1`, () => HttpResponse.error()));
    } else serve(localRecord());
    open();
    act(() => void window.dispatchEvent(new Event('offline')));
    expect(await screen.findByText('Hello everyone')).toBeInTheDocument();
  });
});

describe('local files', () => {
  it('shows "Not available on this device" when the transcript file is not here; back goes to /history', async () => {
    serve(localRecord());
    const user = open();
    expect(await screen.findByText('Not available on this device')).toBeInTheDocument();
    expect(screen.getByText('Recording Code: r1')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Back' }));
    expect(location()).toBe('/history');
  });

  it('shows the transcript and the missing-audio note, and no player, without the audio file', async () => {
    serve(localRecord());
    localFiles({ audio: false });
    open();
    expect(await screen.findByText(/audio file could not be found on this device/)).toBeInTheDocument();
    expect(screen.getByText('Hello everyone')).toBeInTheDocument();
    expect(audio()).toBeNull();
    expect(screen.queryByText('Audio Playback')).not.toBeInTheDocument();
  });

  it('never reads an audio path outside the recording folder', async () => {
    const outside = '/home/user/Documents/meeting.wav';
    fs.files.set(outside, new Uint8Array([1, 2, 3]));
    serve(localRecord({ file_url: outside }));
    localFiles({ audio: false });
    open();
    expect(await screen.findByText(/audio file could not be found on this device/)).toBeInTheDocument();
    expect(audio()).toBeNull();
    expect(touchedPaths()).not.toContain(outside);
  });

  it('shows the gaps warning and "Generate Transcript" when there are no segments', async () => {
    serve(localRecord());
    localFiles({ transcript: { segments: [] } });
    open();
    expect(await screen.findByText('Transcript may have gaps due to your bad network')).toBeInTheDocument();
    expect(screen.getByText('No transcript generated for this recording')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Generate Transcript' })).toBeInTheDocument();
  });

  it('counts two speakers as refined', async () => {
    serve(localRecord());
    localFiles({ transcript: { segments: [{ text: 'One', speaker: 'A', start: 0 }, { text: 'Two', speaker: 'B', start: 2 }] } });
    const user = open();
    expect(await screen.findByRole('heading', { name: 'Refined Transcript' })).toBeInTheDocument();
    expect(screen.getByText('Refined Transcript', { selector: 'span' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: /View Full Transcript/ }));
    expect(within(screen.getByRole('dialog')).getByText('B')).toBeInTheDocument();
    expect(screen.queryByText('Transcript may have gaps due to your bad network')).not.toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Refine Transcript|Generate Transcript/ })).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Close' }));
    await user.click(screen.getByRole('button', { name: 'More' }));
    expect(screen.getByRole('menuitem', { name: 'Edit Speakers' })).toBeInTheDocument();
  });

  it('keeps the audio and its position through a reload; only the transcript is read again', async () => {
    serve(localRecord());
    localFiles();
    const user = open();
    await screen.findByText('Hello everyone');
    const element = audio()!;
    await user.click(screen.getByRole('button', { name: 'Play' }));
    fireEvent.play(element);
    element.currentTime = 42;
    fireEvent.timeUpdate(element);
    fs.files.set(`${FOLDER}/transcript.json`, json({ segments: [{ text: 'Rewritten', start: 0 }] }));
    await act(() => reloadRecording('r1'));
    expect(await screen.findByText('Rewritten')).toBeInTheDocument();
    expect(audio()).toBe(element);
    expect(element).toHaveAttribute('src', `${MEDIA_ORIGIN}/media/1`);
    expect(addressed(`${FOLDER}/recording.wav`)).toBe(1);
    expect(screen.getByRole('button', { name: 'Pause' })).toBeInTheDocument();
    expect(screen.getByTestId('position')).toHaveTextContent('0:42');
  });
});

describe('content failures', () => {
  it('a drive that is not connected shows "Cloud Sync Issue", and OK leads to /history', async () => {
    serve(
      { id: 'r1', file_name: 'Drive take', file_location: 'cloud', onedrive_file_id: 'o1' },
      http.get(`${API}/cloud/onedrive/file/r1`, () => HttpResponse.json({ message: 'OneDrive not connected' }, { status: 400 })),
    );
    const user = open();
    const dialog = await screen.findByRole('alertdialog', { name: 'Cloud Sync Issue' });
    expect(dialog).toHaveTextContent('Please connect your cloud drive to access this recording.');
    expect(sent.filter((s) => s.url.pathname.includes('onedrive'))).toHaveLength(1);
    await user.click(within(dialog).getByRole('button', { name: 'OK' }));
    expect(location()).toBe('/history');
  });

  it('other content shows its error with a Retry that loads again', async () => {
    let failed = false;
    serve(
      { id: 'r1', file_name: 'Service take', file_location: 'cloud' },
      http.get(`${API}/database/recording/r1/platform-s3-access`, () =>
        !failed && (failed = true)
          ? HttpResponse.json({ details: 'Storage unavailable' }, { status: 503 })
          : HttpResponse.json({ data: { audio_url: null, transcript_data: { segments: [{ text: 'Back again' }] } } }),
      ),
    );
    const user = open();
    expect(await screen.findByText('Storage unavailable')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('Back again')).toBeInTheDocument();
    expect(sent.filter((s) => s.url.pathname.endsWith('/platform-s3-access'))).toHaveLength(2);
  });
});

describe('failed reloads', () => {
  it('of a new visit over what an earlier one left still say "Cloud Sync Issue"', async () => {
    let up = true;
    serve(
      { id: 'r1', file_name: 'Drive take', file_location: 'cloud', google_drive_file_id: 'g1' },
      http.get(`${API}/cloud/google/file/r1`, () =>
        up
          ? HttpResponse.json({ data: { audio_url: null, transcript_data: { segments: [{ text: 'From the drive' }] } } })
          : HttpResponse.json({ message: 'Drive not connected' }, { status: 400 }),
      ),
    );
    const first = renderScreen(<RecordingDetailsScreen />, { path: '/recordings/:id', at: '/recordings/r1' });
    expect(await screen.findByText('From the drive')).toBeInTheDocument();
    first.unmount();
    up = false;
    open();
    expect(await screen.findByRole('alertdialog', { name: 'Cloud Sync Issue' })).toBeInTheDocument();
  });


  it('keep the record and the drive content on screen, with no error view and no redirect', async () => {
    let up = true;
    serve(null);
    server.use(
      http.get(`${API}/database/recording/r1`, () =>
        up ? HttpResponse.json({ data: { id: 'r1', file_name: 'Drive take', file_location: 'cloud', google_drive_file_id: 'g1' } }) : HttpResponse.error(),
      ),
      http.get(`${API}/cloud/google/file/r1`, () =>
        up
          ? HttpResponse.json({ data: { audio_url: null, transcript_data: { segments: [{ text: 'From the drive' }] } } })
          : HttpResponse.json({ message: 'Drive not connected' }, { status: 400 }),
      ),
    );
    open();
    expect(await screen.findByText('From the drive')).toBeInTheDocument();
    up = false;
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true });
    await act(async () => {
      await reloadRecording('r1');
      await vi.advanceTimersByTimeAsync(10_000); // past the record's retries
    });
    await waitFor(() => expect(queryClient.getQueryState(['recordings', 'detail', 'r1'])?.status).toBe('error'));
    vi.useRealTimers();
    expect(screen.getByText('From the drive')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Drive take' })).toBeInTheDocument();
    expect(screen.queryByText('Could not load this recording.')).not.toBeInTheDocument();
    expect(screen.queryByRole('alertdialog', { name: 'Cloud Sync Issue' })).not.toBeInTheDocument();
    expect(location()).toBe('/recordings/r1');
  });
});

describe('playback fallback', () => {
  it('downloads a service-hosted URL the web view cannot play once, and plays the copy', async () => {
    const hosted = `${API}/files/r1.wav`;
    serve(
      { id: 'r1', file_name: 'Service take', file_location: 'cloud' },
      http.get(`${API}/database/recording/r1/platform-s3-access`, () =>
        HttpResponse.json({ data: { audio_url: hosted, transcript_data: { segments: [] } } }),
      ),
      http.get(hosted, async () => {
        await delay(30);
        return new HttpResponse(new Uint8Array([1, 2]), { headers: { 'Content-Type': 'audio/wav' } });
      }),
    );
    open();
    await waitFor(() => expect(audio()).toHaveAttribute('src', hosted));
    fireEvent.error(audio()!);
    expect(await screen.findByText('Preparing audio...')).toBeInTheDocument();
    fireEvent.error(audio()!);
    await waitFor(() => expect(audio()).toHaveAttribute('src', 'blob:audio-1'));
    expect(sent.filter((s) => s.url.href === hosted)).toHaveLength(1);
    expect(screen.queryByText('Preparing audio...')).not.toBeInTheDocument();
  });

  it('reports an error that is not the service origin with its code', async () => {
    serve(
      { id: 'r1', file_name: 'Drive take', file_location: 'cloud', google_drive_file_id: 'g1' },
      http.get(`${API}/cloud/google/file/r1`, () => HttpResponse.json({ data: { audio_url: 'https://drive.example/a.wav', transcript_data: null } })),
    );
    const user = open();
    await waitFor(() => expect(audio()).not.toBeNull());
    Object.defineProperty(audio()!, 'error', { value: { code: 4 }, configurable: true });
    fireEvent.error(audio()!);
    expect(await screen.findByText('Could not play the audio (code 4).')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByText(/Could not play/)).not.toBeInTheDocument();
  });
});

describe('playback source', () => {
  const driveTake = { id: 'r1', file_name: 'Drive take', file_location: 'cloud', google_drive_file_id: 'g1' };
  // Every load of the drive content hands out a fresh signature for the same file.
  function signedDriveAudio() {
    let signature = 0;
    serve(
      driveTake,
      http.get(`${API}/cloud/google/file/r1`, () =>
        HttpResponse.json({ data: { audio_url: `https://drive.example/a.wav?sig=${++signature}`, transcript_data: { segments: [] } } }),
      ),
    );
  }

  it('keeps the loaded source through a reload that hands out a new URL, and plays on', async () => {
    signedDriveAudio();
    const user = open();
    await waitFor(() => expect(audio()).toHaveAttribute('src', 'https://drive.example/a.wav?sig=1'));
    const element = audio()!;
    await user.click(screen.getByRole('button', { name: 'Play' }));
    fireEvent.play(element);
    element.currentTime = 42;
    fireEvent.timeUpdate(element);
    await act(() => reloadRecording('r1'));
    await waitFor(() => expect(sent.filter((s) => s.url.pathname.endsWith('/cloud/google/file/r1'))).toHaveLength(2));
    expect(element).toHaveAttribute('src', 'https://drive.example/a.wav?sig=1');
    expect(screen.getByRole('button', { name: 'Pause' })).toBeInTheDocument();
    expect(screen.getByTestId('position')).toHaveTextContent('0:42');
  });

  // An MP3 without a length in its header: the element guesses 13:01 for 10:00 of audio.
  it.each([
    { name: "the recording's known length wins over the element's estimate", duration: 600, total: '10:00', max: '600' },
    { name: "without a known length the element's own is shown", duration: undefined, total: '13:01', max: '781' },
  ])('$name', async ({ duration, total, max }) => {
    serve(localRecord({ duration }));
    localFiles();
    const user = open();
    await screen.findByText('Hello everyone');
    const element = audio()!;
    Object.defineProperty(element, 'duration', { value: 781, configurable: true });
    fireEvent.loadedMetadata(element);
    expect(screen.getByTestId('total')).toHaveTextContent(total);
    expect(screen.getByRole('slider', { name: 'Seek' })).toHaveAttribute('max', max);
    // A skip near the end stops at the length shown, never past it.
    element.currentTime = Number(max) - 5;
    await user.click(screen.getByRole('button', { name: 'Forward 10s' }));
    expect(element.currentTime).toBe(Number(max));
    expect(screen.getByTestId('position')).toHaveTextContent(total);
  });

  it('takes the new URL after the source failed, and starts it from the beginning', async () => {
    signedDriveAudio();
    open();
    await waitFor(() => expect(audio()).toHaveAttribute('src', 'https://drive.example/a.wav?sig=1'));
    const element = audio()!;
    fireEvent.play(element);
    element.currentTime = 42;
    fireEvent.timeUpdate(element);
    Object.defineProperty(element, 'error', { value: { code: 4 }, configurable: true });
    fireEvent.error(element);
    expect(await screen.findByText('Could not play the audio (code 4).')).toBeInTheDocument();
    await act(() => reloadRecording('r1'));
    await waitFor(() => expect(audio()!.getAttribute('src')).toMatch(/\?sig=[2-9]$/));
    expect(screen.queryByText(/Could not play/)).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Play' })).toBeInTheDocument();
    expect(screen.getByTestId('position')).toHaveTextContent('0:00');
  });

  it('asks for the local audio once per visit and keeps its address, whatever reloads come meanwhile', async () => {
    serve(localRecord());
    localFiles();
    const audioRead = hold('fs.media_url');
    open();
    await screen.findByText('Hello everyone');
    // Reloads while the file is read: after a save, a sync or a summary that came in.
    await act(() => reloadRecording('r1'));
    await act(async () => {
      await queryClient.invalidateQueries();
    });
    audioRead.release();
    await waitFor(() => expect(audio()).not.toBeNull());
    const src = audio()!.getAttribute('src')!;
    await act(() => reloadRecording('r1'));
    await screen.findByText('Hello everyone');
    expect(audio()).toHaveAttribute('src', src);
    expect(addressed(`${FOLDER}/recording.wav`)).toBe(1);
    expect(screen.queryByText(/Could not play/)).not.toBeInTheDocument();
  });
});

describe('deleting the audio', () => {
  it('removes the local WAV after the service delete, ignores a second Confirm, and says it is gone', async () => {
    let answer = () => {};
    const answered = new Promise<void>((resolve) => (answer = resolve));
    serve(
      localRecord(),
      http.delete(`${API}/database/recording/r1/audio`, async () => {
        await answered;
        return HttpResponse.json({ data: {} });
      }),
    );
    localFiles();
    const user = open();
    await screen.findByText('Hello everyone');
    await user.click(screen.getByRole('button', { name: 'Delete audio file' }));
    const dialog = screen.getByRole('dialog', { name: 'Delete Audio File?' });
    expect(dialog).toHaveTextContent('The audio file cannot be recovered after deletion.');
    await user.click(within(dialog).getByRole('button', { name: 'Delete Audio' }));
    expect(await screen.findByRole('dialog', { name: 'Deleting Audio...' })).toHaveTextContent('Please wait while we delete the audio file.');
    fireEvent.click(screen.getByRole('button', { name: 'Delete Audio' }));
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.getByRole('dialog', { name: 'Deleting Audio...' })).toBeInTheDocument();
    answer();
    expect(await screen.findByText(/The audio recording has been permanently deleted/)).toBeInTheDocument();
    expect(sent.filter((s) => s.method === 'DELETE')).toHaveLength(1);
    expect(fs.files.has(`${FOLDER}/recording.wav`)).toBe(false);
    expect(fs.files.has(`${FOLDER}/transcript.json`)).toBe(true);
    expect(audio()).toBeNull();
    expect(screen.getByText('Hello everyone')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Refine Transcript' })).not.toBeInTheDocument();
  });

  it('keeps the deleting dialog until the local file is gone', async () => {
    let removed = () => {};
    const removing = new Promise<void>((resolve) => (removed = resolve));
    serve(localRecord(), http.delete(`${API}/database/recording/r1/audio`, () => HttpResponse.json({ data: {} })));
    localFiles();
    native.uninstall();
    native = freshFrame({}, {
      commands: { ...fs.commands, 'fs.remove': async (...call) => { await removing; return fs.commands['fs.remove'](...call); } },
    });
    signIn({ id: USER });
    const user = open();
    await screen.findByText('Hello everyone');
    await user.click(screen.getByRole('button', { name: 'Delete audio file' }));
    await user.click(screen.getByRole('button', { name: 'Delete Audio' }));
    await waitFor(() => expect(sent.some((s) => s.method === 'DELETE')).toBe(true));
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.getByRole('dialog', { name: 'Deleting Audio...' })).toBeInTheDocument();
    expect(screen.queryByText(/permanently deleted/)).not.toBeInTheDocument();
    removed();
    expect(await screen.findByText(/The audio recording has been permanently deleted/)).toBeInTheDocument();
    expect(fs.files.has(`${FOLDER}/recording.wav`)).toBe(false);
  });

  it('says so in the banner when the local file cannot be removed', async () => {
    serve(localRecord(), http.delete(`${API}/database/recording/r1/audio`, () => HttpResponse.json({ data: {} })));
    localFiles();
    native.uninstall();
    native = freshFrame({}, { commands: { ...fs.commands, 'fs.remove': () => Promise.reject('Permission denied') } });
    signIn({ id: USER });
    const user = open();
    await screen.findByText('Hello everyone');
    await user.click(screen.getByRole('button', { name: 'Delete audio file' }));
    await user.click(screen.getByRole('button', { name: 'Delete Audio' }));
    expect(await screen.findByText(LOCAL_AUDIO_LEFT)).toBeInTheDocument();
    expect(screen.queryByText(/permanently deleted/)).not.toBeInTheDocument();
  });

  it('shows the service failure in the banner and keeps the player', async () => {
    serve(localRecord(), http.delete(`${API}/database/recording/r1/audio`, () => HttpResponse.json({ details: 'Not allowed' }, { status: 403 })));
    localFiles();
    const user = open();
    await screen.findByText('Hello everyone');
    await user.click(screen.getByRole('button', { name: 'Delete audio file' }));
    await user.click(screen.getByRole('button', { name: 'Delete Audio' }));
    expect(await screen.findByText('Not allowed')).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(audio()).not.toBeNull();
    await user.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByText('Not allowed')).not.toBeInTheDocument();
  });
});

describe('deleting the recording', () => {
  it('asks the service, keeps the local files, and goes to the history; a failure shows in the banner', async () => {
    let refuse = true;
    serve(
      localRecord(),
      http.delete(`${API}/database/recording/r1`, () =>
        refuse ? HttpResponse.json({ message: 'Try later' }, { status: 503 }) : HttpResponse.json({ data: { deleted: true } }),
      ),
    );
    localFiles();
    const user = open();
    await screen.findByText('Hello everyone');
    await user.click(screen.getByRole('button', { name: 'Delete Recording' }));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    expect(await screen.findByText('Try later')).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    refuse = false;
    await user.click(screen.getByRole('button', { name: 'Delete Recording' }));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(location()).toBe('/history'));
    expect(fs.files.has(`${FOLDER}/recording.wav`)).toBe(true);
  });
});

describe('sections', () => {
  it.each([
    ['ask-tavik', ['section-ask-tavik']],
    ['summary', []],
  ])('"%s" scrolls to %j', async (section, scrolled) => {
    const scrolls: string[] = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolls.push(this.id);
    };
    serve(localRecord(), http.post(`${API}/agent/create-vector-db`, () => HttpResponse.json({ data: { collection_name: 'c1' } })));
    localFiles();
    open(`/recordings/r1?section=${section}`);
    await screen.findByText('Hello everyone');
    await waitFor(() => expect(scrolls).toEqual(scrolled));
  });
});

describe('renaming', () => {
  it('renames on the service and shows the new name', async () => {
    let name = 'Weekly sync';
    const renames: unknown[] = [];
    server.use(
      http.get(`${API}/database/recording/r1`, () => HttpResponse.json({ data: localRecord({ file_name: name }) })),
      http.put(`${API}/database/recording/r1/rename`, async ({ request }) => {
        const body = (await request.json()) as { file_name: string };
        renames.push(body);
        name = body.file_name;
        return HttpResponse.json({ data: {} });
      }),
    );
    localFiles();
    const user = open();
    await screen.findByText('Hello everyone');
    await user.click(screen.getByRole('button', { name: 'Rename' }));
    await user.clear(screen.getByRole('textbox', { name: 'Recording name' }));
    await user.type(screen.getByRole('textbox', { name: 'Recording name' }), 'Planning{Enter}');
    expect(await screen.findByRole('heading', { name: 'Planning' })).toBeInTheDocument();
    expect(renames).toEqual([{ file_name: 'Planning' }]);
  });
});

describe('answers of every shape', () => {
  const cloud = { id: 'r1', file_name: 'Cloud take', file_location: 's3', target_cloud_provider: 's3', transcript_location: 's3:r1.json' };
  const odd = { file_name: { a: 1 }, created_at: 12, duration: 'long', file_tags: { t: 1 }, language: 3, upload_locations: 'S3', is_audio_file_deleted: 'yes' };
  const goodContent = { audio_url: 'https://files.example/a.wav', transcript_data: { segments: [[0, 2, 'A', 'Spoken']] } };
  it.each([
    { name: 'no record', record: null, content: goodContent, attachments: [], shows: 'Could not load this recording.' },
    { name: 'a record with fields of the wrong kind', record: { ...cloud, ...odd }, content: goodContent, attachments: [], shows: 'Spoken' },
    {
      name: 'content of the wrong kind everywhere',
      record: cloud,
      content: {
        audio_url: { u: 1 },
        transcript_data: {
          segments: [[1, '2', { s: 1 }, 'Odd times'], ...UNREADABLE_ITEMS, { text: 'Odd speaker', speaker: ['x'] }],
          summary: { a: 1 }, action_items: 'Send', summary_en: 5, action_items_en: 'Call', original_language: {}, is_refined: 'yes',
        },
      },
      attachments: { attachments: [null, { id: 'a1' }, { url: 'https://files.example/n.png' }, { id: 'a2', url: 'https://files.example/p.png', content_type: 'image/png', timestamp_sec: '3' }, { id: 'a2', url: 'https://files.example/q.png' }] },
      shows: 'Odd times',
    },
    { name: 'content and attachments that are text', record: cloud, content: 'nothing', attachments: 'none', shows: 'Recording Details' },
  ])('$name', async ({ record, content, attachments, shows }) => {
    server.use(
      http.get(`${API}/database/recording/r1/attachments`, () => HttpResponse.json({ data: attachments })),
      http.get(`${API}/database/recording/r1`, () => HttpResponse.json({ data: record })),
      http.get(`${API}/database/recording/r1/platform-s3-access`, () => HttpResponse.json({ data: content })),
    );
    renderScreen(inBoundary(<RecordingDetailsScreen />), { path: '/recordings/:id', at: '/recordings/r1' });
    expect((await screen.findAllByText(shows)).length).toBeGreaterThan(0);
    const section = () => within(screen.getByRole('region', { name: /Attachments/ }));
    if (Array.isArray((attachments as { attachments?: unknown }).attachments)) {
      await waitFor(() => expect(section().getAllByRole('button', { name: /^Remove / })).toHaveLength(1));
    }
    expectCalmScreen(sent);
    expect(fs.files.size).toBe(0);
  });
});
