import { useAuthStore } from '../../../../shared/session/stores/useAuthStore';

/** The only header the shell's HTTP fetch requests carry. */
export function bearerHeaders(): Record<string, string> {
  const token = useAuthStore.getState().token;
  return token ? { Authorization: `Bearer ${token}` } : {};
}
