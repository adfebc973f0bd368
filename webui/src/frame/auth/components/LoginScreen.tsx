import { useState, type FormEvent } from 'react';
import { Link, useNavigate } from 'react-router';
import { SupportMessage } from '../../kit/SupportMessage';
import { useAuthStore } from '../../session/stores/useAuthStore';
import { sharedRecordingPath, takePendingShareToken } from '../../share/shareLinks';
import { requestLogin } from '../api/requestLogin';
import type { SignInResult } from '../api/verifyOtp';
import { authErrorText } from '../utils/authErrorText';
import { LOGO_IMAGE } from '../utils/siteLinks';
import { validateEmail } from '../utils/validateEmail';
import { OtpVerificationScreen } from './OtpVerificationScreen';
import { fieldClass, GoogleDivider, Required, SignInCard, submitClass } from './SignInCard';
import { Spinner } from './Spinner';

export function LoginScreen() {
  const navigate = useNavigate();
  const [step, setStep] = useState<'email' | 'otp'>('email');
  const [email, setEmail] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const check = validateEmail(email);
    if (!check.valid) {
      setError(check.message);
      return;
    }
    setError(null);
    setSubmitting(true);
    try {
      // Sent as typed: only the check looks at the trimmed address.
      await requestLogin(email);
      setStep('otp');
    } catch (failure) {
      setError(authErrorText('Login', failure));
    } finally {
      setSubmitting(false);
    }
  };

  const verified = async ({ token, user }: SignInResult) => {
    await useAuthStore.getState().login(token, user);
    const shareToken = takePendingShareToken();
    void navigate(shareToken ? sharedRecordingPath(shareToken) : '/', { replace: true });
  };

  if (step === 'otp') {
    return <OtpVerificationScreen email={email} purpose="login" onBack={() => setStep('email')} onVerified={verified} />;
  }

  return (
    <SignInCard>
      <div className="mb-6 flex flex-col items-center">
        <img src={LOGO_IMAGE} alt="Zorpavello" className="mb-2 h-10" />
        <h1 className="text-2xl font-bold">Zorpavello</h1>
        <p className="text-sm text-app-text-secondary">Record • Transcribe • Summarize</p>
      </div>
      <form noValidate onSubmit={(event) => void submit(event)}>
        <label className="text-sm font-semibold">
          Email
          <Required />
          <input
            type="text"
            inputMode="email"
            autoFocus
            placeholder="Enter your email"
            value={email}
            onChange={(event) => {
              setEmail(event.target.value);
              setError(null);
            }}
            className={fieldClass}
          />
        </label>
        {error && (
          <div className="mb-3">
            <SupportMessage message={error} />
          </div>
        )}
        <button type="submit" disabled={submitting} className={submitClass}>
          {submitting ? <Spinner label="Signing in" /> : 'Sign In'}
        </button>
      </form>
      <GoogleDivider />
      <p className="mt-4 text-center text-sm text-app-text-secondary">
        Don't have an account?{' '}
        <Link to="/register" className="font-semibold text-app-primary">
          Register
        </Link>
      </p>
    </SignInCard>
  );
}
