import axios, { isAxiosError } from 'axios';
import { apiBaseUrl } from '../../config';
import { serviceSession } from './serviceSession';

/** How long a JSON call may take: a stalled connection must not hold a screen or a sync. */
export const SERVICE_CALL_TIMEOUT_MS = 30_000;
/** The agent's calls run a model over a whole transcript, which takes minutes. */
export const AGENT_CALL_TIMEOUT_MS = 180_000;

/** The one client of the service API. Every call is bounded in time; none is retried. */
export const serviceClient = axios.create({
  baseURL: apiBaseUrl,
  headers: { 'ngrok-skip-browser-warning': 'true' },
});

serviceClient.interceptors.request.use((config) => {
  // A call that names its own bound keeps it.
  config.timeout ||= config.url?.startsWith('/agent/') ? AGENT_CALL_TIMEOUT_MS : SERVICE_CALL_TIMEOUT_MS;
  const token = serviceSession().token();
  if (token) config.headers.set('Authorization', `Bearer ${token}`);
  return config;
});

serviceClient.interceptors.response.use(undefined, (error: unknown) => {
  if (isAxiosError(error) && error.response?.status === 401) serviceSession().onUnauthorized();
  return Promise.reject(error);
});
