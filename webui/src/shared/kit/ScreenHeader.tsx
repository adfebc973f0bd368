import { ArrowLeft } from 'react-feather';
import { useNavigate } from 'react-router';

export interface ScreenHeaderProps {
  title: string;
  size?: number;
  onBack?: () => void;
}

export function ScreenHeader({ title, size = 22, onBack }: ScreenHeaderProps) {
  const navigate = useNavigate();
  const back = () => {
    if (onBack) onBack();
    else void navigate(-1);
  };
  return (
    <div className="flex items-center border-b border-app-border bg-app-card p-4">
      <button
        type="button"
        aria-label="Back"
        onClick={back}
        className="-ml-2 mr-2 flex h-9 w-9 items-center justify-center rounded hover:bg-app-hover"
      >
        <ArrowLeft size={24} className="text-app-text" />
      </button>
      <h1 className={`font-bold text-app-text ${size === 28 ? 'text-[28px]' : 'text-[22px]'}`}>{title}</h1>
    </div>
  );
}
