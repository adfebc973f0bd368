import type { IncomingHttpHeaders } from 'node:http';

const SECRET_HEADERS = new Set(['authorization', 'cookie', 'sec-websocket-protocol', 'sec-websocket-key']);

// Headers as the journal keeps them: secrets replaced, their presence and scheme kept.
export function journalHeaders(raw: IncomingHttpHeaders): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(raw)) {
    if (v === undefined) continue;
    const text = Array.isArray(v) ? v.join(', ') : v;
    if (k === 'authorization') out[k] = text.startsWith('Bearer ') ? 'Bearer [redacted]' : '[redacted]';
    else if (k === 'sec-websocket-protocol') out[k] = text.split(',').map((p, i) => (i === 0 ? p.trim() : '[redacted]')).join(', ');
    else if (!SECRET_HEADERS.has(k)) out[k] = text;
  }
  return out;
}

export function pathMatches(pattern: string, path: string): boolean {
  const p = pattern.split('/');
  const s = path.split('/');
  return p.length === s.length && p.every((seg, i) => seg === '*' || seg === s[i]);
}

