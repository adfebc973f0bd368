import { Navigate, Outlet } from 'react-router';
import { useAuthStore } from '../shared/session/stores/useAuthStore';
import { SIGN_IN_PATH } from './firstScreens';

export function AuthGuard() {
  const hydrated = useAuthStore((state) => state.hydrated);
  const token = useAuthStore((state) => state.token);
  if (!hydrated) return null;
  if (!token) return <Navigate to={SIGN_IN_PATH} replace />;
  return <Outlet />;
}
