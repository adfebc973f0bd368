import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterAll, afterEach, beforeAll } from 'vitest';
import { connectSession } from '../app/connectSession';
import { requestsInFlight } from './requestsInFlight';
import { server } from './server';
import { HANG_GUARD_MS } from './waits';

// The library's own 1 s bound would fail right tests on a busy machine; see waits.ts.
configure({ asyncUtilTimeout: HANG_GUARD_MS });

// jsdom has no 2D canvas and no media pipeline: screens draw nothing (unless a test hands them a
// context of its own) and loading a media element does nothing.
if (typeof HTMLCanvasElement !== 'undefined') {
  HTMLCanvasElement.prototype.getContext = (() => null) as unknown as HTMLCanvasElement['getContext'];
  HTMLMediaElement.prototype.load = () => {};
}

// As the page's entry does before its first screen.
connectSession();

const answered = requestsInFlight(server);
beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(async () => {
  cleanup();
  await answered();
  server.resetHandlers();
});
afterAll(() => server.close());
