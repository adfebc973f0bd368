import type { AxiosAdapter } from 'axios';
import { apiClient } from './apiClient';

// Answers with the time bound the client gave the request, without sending it.
const boundOf: AxiosAdapter = (config) =>
  Promise.resolve({ data: config.timeout, status: 200, statusText: 'OK', headers: {}, config });

describe('time bounds', () => {
  it.each([
    { name: 'a small JSON call', path: '/database/stats', own: undefined, bound: 30_000 },
    { name: 'a model run of the agent', path: '/agent/generate-summary', own: undefined, bound: 180_000 },
    { name: 'a call that names its own', path: '/agent/translate', own: 5_000, bound: 5_000 },
  ])('$name is bounded to $bound ms', async ({ path, own, bound }) => {
    const answer = await apiClient.post(path, {}, { adapter: boundOf, ...(own ? { timeout: own } : {}) });
    expect(answer.data).toBe(bound);
  });
});
