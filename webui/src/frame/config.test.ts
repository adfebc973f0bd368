import { siteRoot } from './config';

describe('siteRoot', () => {
  it.each([
    ['https://example.test/', 'https://example.test'],
    ['  https://example.test  ', 'https://example.test'],
    ['https://example.test', 'https://example.test'],
  ])('%j becomes %j', (input, root) => {
    expect(siteRoot(input)).toBe(root);
  });
});
