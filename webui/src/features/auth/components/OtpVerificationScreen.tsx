import { useCallback, useEffect, useRef, useState, type ChangeEvent, type KeyboardEvent, type MouseEvent } from 'react';
import { AlertDialog, type AlertType } from '../../../shared/kit/AlertDialog';
import { BackArrowIcon, CheckCircleIcon, InfoCircleIcon, MailIcon } from '../../../shared/kit/icons';
import { SupportMessage } from '../../../shared/kit/SupportMessage';
import { fieldErrorProps } from '../../../shared/kit/TextField';
import type { CodePurpose } from '../api/requestLogin';
import { resendOtp } from '../api/resendOtp';
import { verifyOtp, type SignInResult } from '../api/verifyOtp';
import { authErrorText } from '../utils/authErrorText';
import { formatCountdown } from '../utils/validateEmail';
import { Spinner } from './Spinner';

export const OTP_LENGTH = 4;
export const RESEND_DELAY_SECONDS = 60;

const emptyDigits = () => Array<string>(OTP_LENGTH).fill('');

interface Props {
  email: string;
  purpose: CodePurpose;
  onBack: () => void;
  onVerified: (result: SignInResult) => Promise<void>;
}

function useCountdown() {
  const [secondsLeft, setSecondsLeft] = useState(RESEND_DELAY_SECONDS);
  const [round, setRound] = useState(0);
  useEffect(() => {
    const deadline = Date.now() + RESEND_DELAY_SECONDS * 1000;
    const timer = setInterval(() => {
      const left = Math.max(0, Math.round((deadline - Date.now()) / 1000));
      setSecondsLeft(left);
      if (left === 0) clearInterval(timer);
    }, 1000);
    return () => clearInterval(timer);
  }, [round]);
  const restart = () => {
    setSecondsLeft(RESEND_DELAY_SECONDS);
    setRound((r) => r + 1);
  };
  return { secondsLeft, restart };
}

export function OtpVerificationScreen({ email, purpose, onBack, onVerified }: Props) {
  const [digits, setDigitState] = useState<string[]>(emptyDigits);
  // Focus moves in the same event that writes the digits, before React re-renders.
  const current = useRef<string[]>(digits);
  const setDigits = (next: string[]) => {
    current.current = next;
    setDigitState(next);
  };
  const [error, setError] = useState<string | null>(null);
  const [verifying, setVerifying] = useState(false);
  const [resending, setResending] = useState(false);
  const [notice, setNotice] = useState<{ type: AlertType; message: string } | null>(null);
  const boxes = useRef<(HTMLInputElement | null)[]>([]);
  const { secondsLeft, restart } = useCountdown();

  const focusBox = (index: number) => boxes.current[index]?.focus();

  useEffect(() => {
    focusBox(0);
  }, []);

  const submit = useCallback(
    async (code: string) => {
      setError(null);
      setVerifying(true);
      try {
        const result = await verifyOtp(email, code, purpose);
        await onVerified(result);
      } catch (failure) {
        setError(authErrorText('Verify OTP', failure));
        setDigits(emptyDigits());
        focusBox(0);
      } finally {
        setVerifying(false);
      }
    },
    [email, purpose, onVerified],
  );

  const change = (index: number, event: ChangeEvent<HTMLInputElement>) => {
    const typed = event.target.value.replace(/\D/g, '');
    const next = [...current.current];
    setError(null);
    if (typed.length > 1) {
      let written = 0;
      for (const digit of typed) {
        if (index + written >= OTP_LENGTH) break;
        next[index + written] = digit;
        written += 1;
      }
      setDigits(next);
      focusBox(Math.min(index + written, OTP_LENGTH - 1));
      if (next.every((d) => d !== '')) void submit(next.join(''));
      return;
    }
    next[index] = typed;
    setDigits(next);
    if (typed === '') return;
    if (index < OTP_LENGTH - 1) focusBox(index + 1);
    else if (next.every((d) => d !== '')) void submit(next.join(''));
  };

  const keyDown = (index: number, event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Backspace' && digits[index] === '' && index > 0) focusBox(index - 1);
  };

  // A click on a box past the first empty one types into that one instead. Only a click: Tab
  // and Shift+Tab go through the row and out of it like through any fields.
  const pressed = (index: number, event: MouseEvent<HTMLInputElement>) => {
    const firstEmpty = current.current.findIndex((d) => d === '');
    if (firstEmpty < 0 || firstEmpty >= index) return;
    event.preventDefault();
    focusBox(firstEmpty);
  };

  const resend = async () => {
    setResending(true);
    setError(null);
    try {
      await resendOtp(email, purpose);
      setDigits(emptyDigits());
      focusBox(0);
      restart();
      setNotice({ type: 'success', message: 'OTP has been resent to your email' });
    } catch (failure) {
      setNotice({ type: 'error', message: authErrorText('Resend OTP', failure) });
    } finally {
      setResending(false);
    }
  };

  const complete = digits.every((d) => d !== '');
  const boxStyle = (digit: string) =>
    error
      ? 'border-app-primary-dark bg-app-bg'
      : digit
        ? 'border-app-primary bg-[#FFF0F0]'
        : 'border-app-border bg-app-bg';

  return (
    <main className="flex min-h-full items-center justify-center bg-app-bg p-6 text-app-text">
      <div className="w-[384px] rounded-2xl border border-app-border bg-app-card p-6">
        <button type="button" aria-label="Back" onClick={onBack} className="mb-2 rounded p-1 hover:bg-app-hover">
          <BackArrowIcon />
        </button>
        <div className="mx-auto mb-4 flex h-24 w-24 items-center justify-center rounded-full bg-[#FFF0F0] text-app-primary">
          <MailIcon />
        </div>
        <h1 className="mb-2 text-center text-2xl font-bold">Verify Your Email</h1>
        <p className="mb-6 text-center text-sm text-app-text-secondary">
          We've sent a {OTP_LENGTH}-digit code to
          <br />
          <span className="text-base font-semibold text-app-text">{email}</span>
        </p>
        <div role="group" aria-label="Verification code" className="mb-4 flex justify-center gap-3">
          {digits.map((digit, index) => (
            <input
              key={index}
              ref={(element) => {
                boxes.current[index] = element;
              }}
              aria-label={`Digit ${index + 1}`}
              inputMode="numeric"
              autoComplete="one-time-code"
              maxLength={OTP_LENGTH}
              value={digit}
              onChange={(event) => change(index, event)}
              onKeyDown={(event) => keyDown(index, event)}
              onMouseDown={(event) => pressed(index, event)}
              {...fieldErrorProps(error, 'otp-error')}
              className={`h-16 w-16 rounded-xl border-2 text-center text-2xl font-semibold outline-none focus-visible:ring-2 focus-visible:ring-app-primary-dark focus-visible:ring-offset-2 ${boxStyle(digit)}`}
            />
          ))}
        </div>
        {error && (
          <div className="mb-4">
            <SupportMessage id="otp-error" message={error} />
          </div>
        )}
        <button
          type="button"
          onClick={() => void submit(digits.join(''))}
          disabled={verifying || !complete}
          className="flex w-full items-center justify-center gap-2 rounded-xl bg-app-primary py-3 font-semibold text-white hover:bg-app-primary-dark disabled:opacity-50"
        >
          {verifying ? (
            <Spinner label="Verifying" />
          ) : (
            <>
              <CheckCircleIcon />
              Verify OTP
            </>
          )}
        </button>
        <div className="my-4 text-center text-sm text-app-text-secondary">
          {secondsLeft > 0 ? (
            `Resend code in ${formatCountdown(secondsLeft)}`
          ) : (
            <button
              type="button"
              onClick={() => void resend()}
              disabled={resending}
              className="font-semibold text-app-primary hover:underline"
            >
              {resending ? 'Sending...' : 'Resend OTP'}
            </button>
          )}
        </div>
        <div className="flex items-start gap-2 rounded-lg bg-[#F0F0F0] p-3 text-xs text-app-text-secondary">
          <InfoCircleIcon />
          <span>Didn't receive the code? Check your spam folder or try resending.</span>
        </div>
      </div>
      {notice && (
        <AlertDialog
          type={notice.type}
          title={notice.type === 'success' ? 'Success' : 'Error'}
          message={notice.message}
          buttons={[{ label: 'OK', style: 'primary', onClick: () => setNotice(null) }]}
          onClose={() => setNotice(null)}
        />
      )}
    </main>
  );
}
