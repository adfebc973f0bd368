import { useState } from 'react';
import { useNavigate } from 'react-router';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { requestRegistration } from '../api/requestRegistration';
import type { SignInResult } from '../api/verifyOtp';
import { OtpVerificationScreen } from './OtpVerificationScreen';
import { SignInCard, SignInField, SignInForm, useCodeRequest } from './SignInCard';

export function RegisterScreen() {
  const navigate = useNavigate();
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const { codeSent, back, error, submitting, send } = useCodeRequest('Register');

  // A remembered share link waits for a login, not for a new account.
  const verified = async ({ token, user }: SignInResult) => {
    await useAuthStore.getState().login(token, user);
    void navigate('/', { replace: true });
  };

  if (codeSent) {
    return <OtpVerificationScreen email={email} purpose="signup" onBack={back} onVerified={verified} />;
  }

  return (
    <SignInCard>
      <div className="mb-6 text-center">
        <h1 className="text-2xl font-bold">Create Account</h1>
        <p className="text-sm text-app-text-secondary">Sign up to start recording</p>
      </div>
      <SignInForm
        onSubmit={() => void send(() => requestRegistration(name, email))}
        error={error}
        submitting={submitting}
        submit="Sign Up"
        busy="Signing up"
        question="Already have an account?"
        to="/login"
        link="Login"
      >
        <SignInField
          id="sign-in-name"
          label="Name"
          error={error}
          type="text"
          required
          autoFocus
          placeholder="Enter your name"
          value={name}
          onChange={(event) => setName(event.target.value)}
        />
        <SignInField
          id="sign-in-email"
          label="Email"
          error={error}
          type="email"
          required
          placeholder="Enter your email"
          value={email}
          onChange={(event) => setEmail(event.target.value)}
        />
      </SignInForm>
    </SignInCard>
  );
}
