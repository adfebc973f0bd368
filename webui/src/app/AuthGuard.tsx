import { Navigate, Outlet } from 'react-router';
import { useAuthStore } from '../shared/session/stores/useAuthStore';
import { SIGN_IN_PATH } from './firstScreens';

export function AuthGuard() {
  const hydrated = useAuthStore((state) => state.hydrated);
  const token = useAuthStore((state) => state.token);
  const waitingForKeyring = useAuthStore((state) => state.waitingForKeyring);
  if (!hydrated) {
    if (!waitingForKeyring) return null;
    return (
      <div role="status" className="flex min-h-screen items-center justify-center bg-app-bg text-app-text-secondary">
        Waiting for the keyring…
      </div>
    );
  }
  if (!token) return <Navigate to={SIGN_IN_PATH} replace />;
  return <Outlet />;
}
