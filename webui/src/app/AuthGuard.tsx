import { Navigate, Outlet } from 'react-router';
import { useAuthStore } from '../shared/session/stores/useAuthStore';

export function AuthGuard() {
  const hydrated = useAuthStore((state) => state.hydrated);
  const token = useAuthStore((state) => state.token);
  if (!hydrated) return null;
  if (!token) return <Navigate to="/login" replace />;
  return <Outlet />;
}
