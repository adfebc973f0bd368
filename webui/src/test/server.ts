import { setupServer } from 'msw/node';

/** The one MSW server of the web UI's tests; handlers are added per test and dropped after it. */
export const server = setupServer();
