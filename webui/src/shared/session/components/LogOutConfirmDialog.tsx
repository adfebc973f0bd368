import { LogOut } from 'react-feather';
import { useNavigate } from 'react-router';
import { AlertDialog } from '../../kit/AlertDialog';
import { useAuthStore } from '../stores/useAuthStore';
import { loggableError } from '../../kit/loggableError';

/** The log-out confirmation of Home and Settings; a confirmed log-out ends on "/login". */
export function LogOutConfirmDialog({ area, onClose }: { area: 'home' | 'settings'; onClose: () => void }) {
  const navigate = useNavigate();
  const logOut = async () => {
    onClose();
    try {
      await useAuthStore.getState().logout();
      void navigate('/login', { replace: true });
    } catch (error) {
      console.error(`[${area}] logout failed:`, loggableError(error));
    }
  };
  return (
    <AlertDialog
      type="error"
      icon={<LogOut size={28} />}
      title="Log Out"
      message="Are you sure you want to log out?"
      buttons={[
        { label: 'Cancel', style: 'secondary', onClick: onClose },
        { label: 'Log Out', style: 'danger', onClick: () => void logOut() },
      ]}
      onClose={onClose}
    />
  );
}
