import { http, HttpResponse } from 'msw';
import { API, startServiceServer } from '../../../test/serviceServer';
import { countActionItems } from '../../action-items/api/countActionItems';
import { fetchStats } from '../../library/recordings/api/fetchStats';
import { authorizeGoogleDrive } from './authorizeGoogleDrive';
import { disconnectOneDrive } from './disconnectOneDrive';
import { fetchOneDriveStatus } from './fetchOneDriveStatus';
import { fetchOrganizationStorageStatus } from './fetchOrganizationStorageStatus';
import { fetchRecordingPolicy } from './fetchRecordingPolicy';

const { server, sent } = startServiceServer();

it.each([
  ['GET', '/auth/google/authorize', authorizeGoogleDrive, { authorization_url: 'https://auth.test/x' }],
  ['GET', '/auth/onedrive/status', fetchOneDriveStatus, { connected: true }],
  ['DELETE', '/auth/onedrive/disconnect', disconnectOneDrive, undefined],
  ['GET', '/enterprise/cloud/status', fetchOrganizationStorageStatus, { provider: 'onedrive', connected: false, s3_connected: true, requires_own_s3: false }],
  ['GET', '/enterprise/recording/policy', fetchRecordingPolicy, { must_use_cloud: true, mobile_provider: 's3', storage_label: '', managed_storage: true }],
  ['GET', '/database/stats', fetchStats, { recording_time: 12.5, monthly_recordings_count: 3 }],
] as const)('%s %s answers the unwrapped body', async (method, path, call, payload) => {
  server.use(http.all(`${API}${path}`, () => HttpResponse.json({ success: true, data: payload ?? null })));
  const answer = await (call as () => Promise<unknown>)();
  if (payload !== undefined) expect(answer).toEqual(payload);
  expect(sent.map((s) => [s.method, s.url.pathname])).toEqual([[method, `/api${path}`]]);
});

it('rejects with the client error', async () => {
  server.use(http.get(`${API}/auth/onedrive/status`, () => HttpResponse.json({ message: 'no' }, { status: 500 })));
  await expect(fetchOneDriveStatus()).rejects.toMatchObject({ response: { status: 500 } });
});

describe('countActionItems', () => {
  it('asks for one item of the bucket and answers the total, with the ids joined', async () => {
    server.use(http.get(`${API}/action-items`, () => HttpResponse.json({ data: { items: [{}], pagination: { total_items: 7 } } })));
    expect(await countActionItems('pending', ['u1', 'u2'])).toBe(7);
    expect(sent[0].url.search).toBe('?bucket=pending&page=1&limit=1&user_ids=u1%2Cu2');
  });

  it('counts 0 without pagination and sends no ids for an empty list', async () => {
    server.use(http.get(`${API}/action-items`, () => HttpResponse.json({ data: { items: [] } })));
    expect(await countActionItems('pending', [])).toBe(0);
    expect(sent[0].url.search).toBe('?bucket=pending&page=1&limit=1');
  });
});
