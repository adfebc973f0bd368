import { after } from 'node:test';
import { buildService, type Service } from '../src/app.ts';

export interface Running {
  service: Service;
  base: string;
  api: (path: string, init?: RequestInit & { token?: string; json?: unknown }) => Promise<Response>;
  control: (path: string, init?: { method?: string; json?: unknown }) => Promise<any>;
  signIn: (email: string) => Promise<string>;
}

// A real instance on a free loopback port, closed when the test file ends.
export async function start(opts: { streamIdleMs?: number } = {}): Promise<Running> {
  const service = await buildService({
    host: '127.0.0.1',
    port: 0,
    snapshot: null,
    seed: null,
    supportAddress: 'support@example.test',
    extraOrigins: [],
    streamIdleMs: opts.streamIdleMs ?? 10_000,
    log: () => {},
  });
  const base = await service.listen();
  after(() => service.close());

  const api: Running['api'] = (path, init = {}) => {
    const headers = new Headers(init.headers);
    if (init.token) headers.set('authorization', `Bearer ${init.token}`);
    let body = init.body;
    if (init.json !== undefined) {
      headers.set('content-type', 'application/json');
      body = JSON.stringify(init.json);
    }
    return fetch(`${base}/api${path}`, { ...init, headers, body });
  };
  const control: Running['control'] = async (path, init = {}) => {
    const res = await fetch(`${base}/__control${path}`, {
      method: init.method ?? (init.json === undefined ? 'GET' : 'POST'),
      headers: init.json === undefined ? {} : { 'content-type': 'application/json' },
      body: init.json === undefined ? undefined : JSON.stringify(init.json),
    });
    if (!res.ok) throw new Error(`control ${path}: ${res.status} ${await res.text()}`);
    return res.json();
  };
  const signIn = async (email: string) => {
    try {
      await control('/users', { json: { email, tandc: true } });
    } catch {
      // already there
    }
    return (await control('/sessions', { json: { email } })).token as string;
  };
  return { service, base, api, control, signIn };
}
