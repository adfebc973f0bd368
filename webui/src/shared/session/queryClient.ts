import { onlineManager, QueryClient } from '@tanstack/react-query';

const MAX_RETRIES = 3;

/** Whether a failed load is tried again: a few times, and never while the web view is offline. */
export const retryWhileOnline = (failures: number) => failures < MAX_RETRIES && onlineManager.isOnline();

/**
 * The one query cache of the web UI. Queries and mutations run whatever the web view says of
 * the network: a local file or a parked save needs none, and a service call that cannot be made
 * fails into its screen's error state instead of pausing. Offline, a failure is not retried.
 */
// The cache hears of the network's changes from the page's "online" and "offline" events, but a
// web view that starts without a network sends neither: it would take the network for up and try
// every failed load again, keeping a screen on its spinner for seconds. The page says how it
// stands from the start.
onlineManager.setOnline(navigator.onLine);

export const queryClient = new QueryClient({
  defaultOptions: {
    queries: {
      networkMode: 'always',
      retry: retryWhileOnline,
    },
    mutations: { networkMode: 'always' },
  },
});
