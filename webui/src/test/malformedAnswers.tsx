// What the service might send instead of what the screens expect, and the checks every screen's
// table of malformed answers makes: it shows what it can read, and breaks and writes nothing.
import { screen } from '@testing-library/react';
import type { ReactElement } from 'react';
import { ErrorBoundary } from '../app/ErrorBoundary';
import type { SentRequest } from './serviceServer';

/** List items no screen can show: each must be dropped, none may break the list. */
export const UNREADABLE_ITEMS: readonly unknown[] = [null, 7, 'text', [], { file_name: 'No id' }, { id: { nested: 1 } }, { id: '' }];

/** The screen inside the root's error boundary, as the window mounts it. */
export const inBoundary = (element: ReactElement) => <ErrorBoundary>{element}</ErrorBoundary>;

/** No boundary page, and no request that changes anything on the service. */
export function expectCalmScreen(sent: readonly SentRequest[]) {
  expect(screen.queryByText('Something went wrong')).not.toBeInTheDocument();
  expect(sent.filter((request) => request.method !== 'GET').map((request) => `${request.method} ${request.url.pathname}`)).toEqual([]);
}
