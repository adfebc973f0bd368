import axios, { isAxiosError } from 'axios';
import { apiBaseUrl } from '../../config';
import { useAuthStore } from '../stores/useAuthStore';
import { loggableError } from '../../kit/loggableError';

/** The one client of the service API. No time-out or retry of its own. */
export const serviceClient = axios.create({
  baseURL: apiBaseUrl,
  headers: { 'ngrok-skip-browser-warning': 'true' },
});

serviceClient.interceptors.request.use((config) => {
  // Read per request, so a login or logout takes effect with the next call.
  const token = useAuthStore.getState().token;
  if (token) config.headers.set('Authorization', `Bearer ${token}`);
  return config;
});

serviceClient.interceptors.response.use(undefined, (error: unknown) => {
  if (isAxiosError(error) && error.response?.status === 401) {
    useAuthStore
      .getState()
      .logout()
      .catch((failure: unknown) => console.error('[auth] logout after a 401 answer failed:', loggableError(failure)));
  }
  return Promise.reject(error);
});
