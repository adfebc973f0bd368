import { http, HttpResponse } from 'msw';
import { useAuthStore } from '../../../../shared/session/stores/useAuthStore';
import { API, partsOf, startServiceServer } from '../../../../test/serviceServer';
import { bearerHeaders } from './bearerHeaders';
import { isServiceOrigin } from '../../../../shared/kit/contentAddresses';
import { downloadAudio } from './downloadAudio';
import { fetchAttachments } from './fetchAttachments';
import { fetchRecordings } from './fetchRecordings';
import { ServiceRefusalError } from './serviceRefusalError';
import { registerLocalRecording } from './registerLocalRecording';
import { updateTranscriptContent } from './updateTranscriptContent';
import { uploadAttachment } from './uploadAttachment';
import { uploadRecordingToCloud, type CloudUpload } from './uploadRecordingToCloud';

vi.mock('../../../../shared/native/http', async (importOriginal) => ({ ...(await importOriginal<object>()), fetch: (await import('../../../../test/shellFetch')).shellFetchPassThrough }));

const { server, sent } = startServiceServer();

beforeEach(() => useAuthStore.setState({ token: 'secret-token', user: { id: 'u1' } }));
afterEach(() => useAuthStore.setState({ token: null, user: null }));

const upload: CloudUpload = {
  recordingId: 'rec-1',
  bytes: new Uint8Array([1, 2, 3]),
  fileName: 'recording.wav',
  title: 'Standup',
  tags: ['Team', 'Weekly'],
  durationSeconds: 12.5,
  segments: [{ text: 'hello', start: 0, end: 1.5 }, { text: 'only text' }],
  recordingType: 'live',
};

describe('JSON calls', () => {
  it('registers a local recording with the rounded duration and joined tags', async () => {
    server.use(http.post(`${API}/database/upload`, () => HttpResponse.json({ data: { id: 'srv-9' } })));
    const answer = await registerLocalRecording({
      id: 'rec-1', fileName: 'Standup', fileTags: ['Team', 'Weekly'], audioPath: '/a.wav', transcriptPath: '/t.json',
      durationSeconds: 12.5, language: 'english', recordingType: 'live',
    });
    expect(answer).toEqual({ id: 'srv-9' });
    expect(await sent[0].request.json()).toEqual({
      id: 'rec-1', file_name: 'Standup', file_tags: 'Team;Weekly', file_url: '/a.wav', duration: 13,
      language: 'english', transcript_location: '/t.json', recording_type: 'live',
    });
    expect(sent[0].headers.get('authorization')).toBe('Bearer secret-token');
  });

  it('sends only the transcript fields it is given, nulls included', async () => {
    server.use(http.post(`${API}/database/update/transcript-content`, () => HttpResponse.json({ success: true })));
    await updateTranscriptContent({ recordingId: 'r', transcriptLocation: 'loc', summary: null, newSegments: [{ text: 'x' }] });
    expect(await sent[0].request.json()).toEqual({ transcript_location: 'loc', recording_id: 'r', summary: null, new_segments: [[0, 0, '', 'x']] });
  });

  it('pages the recordings and reads attachments, missing ones as none', async () => {
    server.use(
      http.get(`${API}/database/recordings`, () => HttpResponse.json({ data: { items: [{ id: 'a' }], pagination: { has_next: false, current_page: 2, total_items: 21 } } })),
      http.get(`${API}/database/recording/a/attachments`, () => HttpResponse.json({ data: {} })),
    );
    expect((await fetchRecordings(2, 20)).items).toEqual([{ id: 'a' }]);
    expect(sent[0].url.search).toBe('?page=2&limit=20');
    expect(await fetchAttachments('a')).toEqual([]);
  });
});

describe('uploadRecordingToCloud', () => {
  it('sends the parts in order with the defaults for provider and language', async () => {
    server.use(http.post(`${API}/database/cloud/upload`, () => HttpResponse.json({ data: { id: 'srv-1' } })));
    expect(await uploadRecordingToCloud(upload)).toEqual({ id: 'srv-1' });
    const parts = await partsOf(sent[0].request);
    expect(parts.map(([name]) => name)).toEqual([
      'audio_file', 'file_name', 'file_tags', 'cloud_provider', 'transcript_data', 'duration', 'language',
      'idempotency_key', 'existing_recording_id', 'recording_type',
    ]);
    const value = Object.fromEntries(parts);
    expect(value).toMatchObject({
      audio_file: 'file:recording.wav', file_name: 'Standup', file_tags: 'Team;Weekly', cloud_provider: 's3',
      duration: '12.5', language: 'english', existing_recording_id: 'rec-1', recording_type: 'live',
      transcript_data: '{"segments":[[0,1.5,"","hello"],[0,0,"","only text"]],"summary":null,"action_items":null}',
    });
    expect(sent[0].headers.get('authorization')).toBe('Bearer secret-token');
    expect(sent[0].headers.get('ngrok-skip-browser-warning')).toBeNull();
  });

  it('makes a new idempotency key on every call and adds the job id only when given', async () => {
    server.use(http.post(`${API}/database/cloud/upload`, () => HttpResponse.json({ data: {} })));
    await uploadRecordingToCloud(upload);
    await uploadRecordingToCloud({ ...upload, preRecordedJobId: 'job-7', cloudProvider: 'onedrive', language: 'french' });
    const [first, second] = await Promise.all(sent.map((s) => partsOf(s.request).then(Object.fromEntries)));
    expect(first.idempotency_key).not.toBe(second.idempotency_key);
    expect(first.pre_recorded_job_id).toBeUndefined();
    expect(second).toMatchObject({ pre_recorded_job_id: 'job-7', cloud_provider: 'onedrive', language: 'french' });
  });

  it.each([
    ['details win', 400, { details: 'Drive full', message: 'Bad' }, 'Drive full'],
    ['message next', 403, { message: 'Drive not connected' }, 'Drive not connected'],
    ['a plain-text proxy page keeps its status', 413, '<html>Request Entity Too Large</html>', 'Request failed (HTTP 413)'],
  ])('refuses with ServiceRefusalError: %s', async (_case, status, body, message) => {
    server.use(http.post(`${API}/database/cloud/upload`, () =>
      typeof body === 'string' ? new HttpResponse(body, { status }) : HttpResponse.json(body, { status })));
    const error = await uploadRecordingToCloud(upload).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ServiceRefusalError);
    expect(error).toMatchObject({ name: 'ServiceRefusalError', status, message });
  });

  it('fails with the parse error when a successful answer is not JSON', async () => {
    server.use(http.post(`${API}/database/cloud/upload`, () => new HttpResponse('ok', { status: 200 })));
    await expect(uploadRecordingToCloud(upload)).rejects.toBeInstanceOf(SyntaxError);
  });

  it('rejects with the shell text when no answer comes', async () => {
    server.use(http.post(`${API}/database/cloud/upload`, () => HttpResponse.error()));
    await expect(uploadRecordingToCloud(upload)).rejects.toEqual(expect.any(String));
  });
});

describe('uploadAttachment', () => {
  it('sends the timestamp then the typed file', async () => {
    server.use(http.post(`${API}/database/recording/srv-1/attachments`, () => new HttpResponse(null, { status: 201 })));
    await uploadAttachment({ recordingId: 'srv-1', bytes: new Uint8Array([9]), fileName: 'p.jpg', contentType: '' });
    expect(await partsOf(sent[0].request)).toEqual([['timestamp_sec', '0'], ['file', 'file:p.jpg']]);
    expect(((await sent[0].request.clone().formData()).get('file') as File).type).toBe('application/octet-stream');
  });

  it('turns a plain-text error answer into ServiceRefusalError with the status text', async () => {
    server.use(http.post(`${API}/database/recording/srv-1/attachments`, () => new HttpResponse('too big', { status: 413 })));
    await expect(uploadAttachment({ recordingId: 'srv-1', bytes: new Uint8Array(), fileName: 'p.jpg', contentType: 'image/jpeg' }))
      .rejects.toMatchObject({ status: 413, message: 'Request failed (HTTP 413)' });
  });
});

describe('downloadAudio', () => {
  it('types an octet stream by the file name and sends no header', async () => {
    server.use(http.get(`${API}/files/a.m4a`, () => new HttpResponse(new Uint8Array([1]), { headers: { 'content-type': 'application/octet-stream' } })));
    const created = vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:x');
    expect(await downloadAudio(`${API}/files/a.m4a`, 'talk.m4a')).toBe('blob:x');
    expect((created.mock.calls[0][0] as Blob).type).toBe('audio/mp4');
    expect(sent[0].headers.get('authorization')).toBeNull();
  });

  it.each([
    [200, { error: { message: 'Link expired' } }, 'Link expired'],
    [404, null, 'Audio download failed (404).'],
  ])('fails on a JSON or error answer (%s)', async (status, body, message) => {
    server.use(http.get(`${API}/files/a.wav`, () => (body ? HttpResponse.json(body, { status }) : new HttpResponse('nope', { status }))));
    await expect(downloadAudio(`${API}/files/a.wav`, 'a.wav')).rejects.toThrow(message);
  });

  it('downloads nothing from another port of this computer', async () => {
    await expect(downloadAudio('http://127.0.0.1:8788/private/page', 'a.wav')).rejects.toThrow(
      "The recording's audio is at an address the app does not fetch from.",
    );
    expect(sent).toHaveLength(0);
  });

  it.each([
    [`${API}/x`, true],
    ['http://127.0.0.1:8788/api/x', false],
    ['https://127.0.0.1:8787/api/x', false],
    ['not a url', false],
  ])('isServiceOrigin(%s) is %s', (url, expected) => {
    expect(isServiceOrigin(url)).toBe(expected);
  });
});

it('bearerHeaders is empty when signed out', () => {
  useAuthStore.setState({ token: null });
  expect(bearerHeaders()).toEqual({});
});
