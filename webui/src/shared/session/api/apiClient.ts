import type { AxiosInstance, AxiosRequestConfig } from 'axios';

type Client = Pick<AxiosInstance, 'get' | 'post' | 'put' | 'delete'>;

let loading: Promise<AxiosInstance> | null = null;

// The HTTP library and the client built on it load with the first call, not with the screens
// that make calls: no screen needs them for its first frame. A failed load is tried again with
// the next call.
function client(): Promise<AxiosInstance> {
  loading ??= import('./serviceClient').then(
    (module) => module.serviceClient,
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** The one client of the service API (serviceClient.ts), by its methods that the page uses. */
export const apiClient: Client = {
  get: ((url: string, config?: AxiosRequestConfig) => client().then((c) => c.get(url, config))) as Client['get'],
  delete: ((url: string, config?: AxiosRequestConfig) => client().then((c) => c.delete(url, config))) as Client['delete'],
  post: ((url: string, data?: unknown, config?: AxiosRequestConfig) =>
    client().then((c) => c.post(url, data, config))) as Client['post'],
  put: ((url: string, data?: unknown, config?: AxiosRequestConfig) =>
    client().then((c) => c.put(url, data, config))) as Client['put'],
};
