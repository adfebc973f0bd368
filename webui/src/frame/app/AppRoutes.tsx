import { Route, Routes } from 'react-router';
import { LoginScreen } from '../auth/components/LoginScreen';
import { RegisterScreen } from '../auth/components/RegisterScreen';
import { FloaterScreen } from '../../meetings/floater/FloaterScreen';
import { AuthGuard } from './AuthGuard';
import { NavLayout } from './layouts';

// Screens join this table as their features land; a path without a row shows an empty window.
export function AppRoutes() {
  return (
    <Routes>
      <Route path="/floater" element={<FloaterScreen />} />
      <Route path="/login" element={<LoginScreen />} />
      <Route path="/register" element={<RegisterScreen />} />
      <Route element={<AuthGuard />}>
        <Route element={<NavLayout />}>
          {/* Home takes this row when its screen lands. */}
          <Route path="/" element={<></>} />
        </Route>
      </Route>
    </Routes>
  );
}
