import { Folder, Home, Mic } from 'react-feather';
import { useLocation, useNavigate } from 'react-router';
import { startRecordingFlow } from '../features/take/recording/startRecordingFlowLazily';

export function BottomNav() {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const tone = (path: string) => (pathname === path ? 'text-app-primary' : 'text-app-text-secondary');
  return (
    <nav className="flex items-center justify-around border-y border-app-border bg-app-card py-2">
      <button type="button" onClick={() => void navigate('/')} className={`flex flex-col items-center text-xs ${tone('/')}`}>
        <Home size={22} />
        Home
      </button>
      <button
        type="button"
        title="Start Recording"
        aria-label="Start Recording"
        onClick={() => void startRecordingFlow(navigate)}
        className="-mt-10 flex h-20 w-20 items-center justify-center rounded-full bg-app-primary shadow-2xl hover:bg-app-primary-dark"
      >
        <Mic size={32} color="white" />
      </button>
      <button
        type="button"
        onClick={() => void navigate('/history')}
        className={`flex flex-col items-center text-xs ${tone('/history')}`}
      >
        <Folder size={22} />
        History
      </button>
    </nav>
  );
}
