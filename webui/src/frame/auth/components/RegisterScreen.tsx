import { useState, type FormEvent } from 'react';
import { Link, useNavigate } from 'react-router';
import { SupportMessage } from '../../kit/SupportMessage';
import { useAuthStore } from '../../session/stores/useAuthStore';
import { requestRegistration } from '../api/requestRegistration';
import type { SignInResult } from '../api/verifyOtp';
import { authErrorText } from '../utils/authErrorText';
import { OtpVerificationScreen } from './OtpVerificationScreen';
import { fieldClass, GoogleDivider, Required, SignInCard, submitClass } from './SignInCard';
import { Spinner } from './Spinner';

export function RegisterScreen() {
  const navigate = useNavigate();
  const [step, setStep] = useState<'form' | 'otp'>('form');
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    setSubmitting(true);
    try {
      await requestRegistration(name, email);
      setStep('otp');
    } catch (failure) {
      setError(authErrorText('Register', failure));
    } finally {
      setSubmitting(false);
    }
  };

  // A remembered share link waits for a login, not for a new account.
  const verified = async ({ token, user }: SignInResult) => {
    await useAuthStore.getState().login(token, user);
    void navigate('/', { replace: true });
  };

  if (step === 'otp') {
    return <OtpVerificationScreen email={email} purpose="signup" onBack={() => setStep('form')} onVerified={verified} />;
  }

  return (
    <SignInCard>
      <div className="mb-6 text-center">
        <h1 className="text-2xl font-bold">Create Account</h1>
        <p className="text-sm text-app-text-secondary">Sign up to start recording</p>
      </div>
      <form onSubmit={(event) => void submit(event)}>
        <label className="text-sm font-semibold">
          Name
          <Required />
          <input
            type="text"
            required
            autoFocus
            placeholder="Enter your name"
            value={name}
            onChange={(event) => setName(event.target.value)}
            className={fieldClass}
          />
        </label>
        <label className="text-sm font-semibold">
          Email
          <Required />
          <input
            type="email"
            required
            placeholder="Enter your email"
            value={email}
            onChange={(event) => setEmail(event.target.value)}
            className={fieldClass}
          />
        </label>
        {error && (
          <div className="mb-3">
            <SupportMessage message={error} />
          </div>
        )}
        <button type="submit" disabled={submitting} className={submitClass}>
          {submitting ? <Spinner label="Signing up" /> : 'Sign Up'}
        </button>
      </form>
      <GoogleDivider />
      <p className="mt-4 text-center text-sm text-app-text-secondary">
        Already have an account?{' '}
        <Link to="/login" className="font-semibold text-app-primary">
          Login
        </Link>
      </p>
    </SignInCard>
  );
}
