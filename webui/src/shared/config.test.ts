import { secureStreamingUrl, siteRoot } from './config';

describe('siteRoot', () => {
  it.each([
    ['https://example.test/', 'https://example.test'],
    ['  https://example.test  ', 'https://example.test'],
    ['https://example.test', 'https://example.test'],
  ])('%j becomes %j', (input, root) => {
    expect(siteRoot(input)).toBe(root);
  });
});

describe('secureStreamingUrl', () => {
  it.each([
    ['wss://stt.example.test/v1/listen', 'wss://stt.example.test/v1/listen'],
    ['ws://stt.example.test/v1/listen', 'wss://stt.example.test/v1/listen'],
    ['ws://127.0.0.1:8787/v1/listen', 'ws://127.0.0.1:8787/v1/listen'],
    ['ws://localhost:8787/v1/listen', 'ws://localhost:8787/v1/listen'],
    ['ws://127.0.0.1.example.test/v1/listen', 'wss://127.0.0.1.example.test/v1/listen'],
  ])('%s is used as %s', (input, used) => {
    expect(secureStreamingUrl(input)).toBe(used);
  });
});
