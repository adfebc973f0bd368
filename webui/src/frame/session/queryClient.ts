import { onlineManager, QueryClient } from '@tanstack/react-query';

const MAX_RETRIES = 3;

/** Whether a failed load is tried again: a few times, and never while the web view is offline. */
export const retryWhileOnline = (failures: number) => failures < MAX_RETRIES && onlineManager.isOnline();

/**
 * The one query cache of the web UI. Queries and mutations run whatever the web view says of
 * the network: a local file or a parked save needs none, and a service call that cannot be made
 * fails into its screen's error state instead of pausing. Offline, a failure is not retried.
 */
export const queryClient = new QueryClient({
  defaultOptions: {
    queries: {
      networkMode: 'always',
      retry: retryWhileOnline,
    },
    mutations: { networkMode: 'always' },
  },
});
