import { useId, type ReactNode } from 'react';
import { AlertTriangle, CheckCircle, HelpCircle, Info, XCircle } from 'react-feather';
import { ModalCard } from './ModalCard';

export type AlertType = 'success' | 'error' | 'warning' | 'info' | 'confirmation';
export type AlertButtonStyle = 'secondary' | 'primary' | 'danger' | 'success';

export interface AlertButton {
  /** Also tells the buttons of one dialog apart, so labels within a dialog differ. */
  label: string;
  onClick: () => void;
  style?: AlertButtonStyle;
}

export const ALERT_TONES: Record<AlertType, { iconColor: string; iconBg: string }> = {
  success: { iconColor: '#4CAF50', iconBg: '#E8F5E9' },
  error: { iconColor: '#F44336', iconBg: '#FFEBEE' },
  warning: { iconColor: '#E85D4F', iconBg: '#FFEBEE' },
  info: { iconColor: '#FF6B6B', iconBg: '#FFF0F0' },
  confirmation: { iconColor: '#9C27B0', iconBg: '#F3E5F5' },
};

export const ALERT_ICONS: Record<AlertType, ReactNode> = {
  success: <CheckCircle size={28} color="currentColor" />,
  error: <XCircle size={28} color="currentColor" />,
  warning: <AlertTriangle size={28} color="currentColor" />,
  info: <Info size={28} color="currentColor" />,
  confirmation: <HelpCircle size={28} color="currentColor" />,
};

export const BUTTON_STYLES: Record<AlertButtonStyle, { borderColor: string; background: string; color: string }> = {
  secondary: { borderColor: '#E2E4E9', background: '#FFFFFF', color: '#0e1016' },
  primary: { borderColor: 'var(--color-app-primary)', background: 'var(--color-app-primary)', color: '#FFFFFF' },
  danger: { borderColor: '#F44336', background: '#F44336', color: '#FFFFFF' },
  success: { borderColor: '#4CAF50', background: '#4CAF50', color: '#FFFFFF' },
};

export interface AlertDialogProps {
  type?: AlertType;
  icon?: ReactNode;
  title: string;
  message: string;
  buttons: AlertButton[];
  onClose?: () => void;
}

/**
 * The one message and confirmation box, on the modal shell: it takes the focus (its first button),
 * keeps Tab inside, and Escape does what a click beside it does. Its owner shows it by rendering it
 * and removes it itself.
 */
export function AlertDialog({ type = 'info', icon, title, message, buttons, onClose }: AlertDialogProps) {
  const tone = ALERT_TONES[type];
  const id = useId();
  return (
    <ModalCard
      role="alertdialog"
      labelledBy={`${id}-title`}
      describedBy={`${id}-message`}
      onEscape={onClose}
      onBackdropClick={onClose}
      dimClassName="bg-black/60"
      className="flex w-full max-w-[360px] flex-col items-center rounded-3xl bg-white p-7 shadow-[0_25px_50px_-12px_rgba(0,0,0,0.25)]"
    >
      <div
        className="mb-4 flex h-16 w-16 items-center justify-center rounded-full"
        style={{ background: tone.iconBg, color: tone.iconColor }}
        data-testid="alert-icon"
        aria-hidden="true"
      >
        {icon !== undefined ? icon : ALERT_ICONS[type]}
      </div>
      <h2 id={`${id}-title`} className="mb-2 text-center text-[20px] leading-7 font-bold text-[#0e1016]">
        {title}
      </h2>
      <p id={`${id}-message`} className="mb-6 text-center text-sm leading-relaxed text-[#5f677a]">
        {message}
      </p>
      <div className="flex w-full gap-3">
        {buttons.map((button) => (
          <button
            key={button.label}
            type="button"
            onClick={button.onClick}
            className="min-h-[50px] flex-1 rounded-2xl border-[1.5px] border-solid px-5 text-sm font-semibold"
            style={BUTTON_STYLES[button.style ?? 'secondary']}
          >
            {button.label}
          </button>
        ))}
      </div>
    </ModalCard>
  );
}
