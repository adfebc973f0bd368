import { useState } from 'react';
import { useNavigate } from 'react-router';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { sharedRecordingPath, takePendingShareToken } from '../../sharing/share/shareLinks';
import { requestLogin } from '../api/requestLogin';
import type { SignInResult } from '../api/verifyOtp';
import { LOGO_IMAGE } from '../utils/siteLinks';
import { validateEmail } from '../utils/validateEmail';
import { OtpVerificationScreen } from './OtpVerificationScreen';
import { SignInCard, SignInField, SignInForm, useCodeRequest } from './SignInCard';

export function LoginScreen() {
  const navigate = useNavigate();
  const [email, setEmail] = useState('');
  const { codeSent, back, error, setError, submitting, send } = useCodeRequest('Login');

  const submit = () => {
    const check = validateEmail(email);
    if (!check.valid) {
      setError(check.message);
      return;
    }
    // Sent as typed: only the check looks at the trimmed address.
    void send(() => requestLogin(email));
  };

  const verified = async ({ token, user }: SignInResult) => {
    await useAuthStore.getState().login(token, user);
    const shareToken = takePendingShareToken();
    void navigate(shareToken ? sharedRecordingPath(shareToken) : '/', { replace: true });
  };

  if (codeSent) {
    return <OtpVerificationScreen email={email} purpose="login" onBack={back} onVerified={verified} />;
  }

  return (
    <SignInCard>
      <div className="mb-6 flex flex-col items-center">
        <img src={LOGO_IMAGE} alt="Zorpavello" className="mb-2 h-10" />
        <h1 className="text-2xl font-bold">Zorpavello</h1>
        <p className="text-sm text-app-text-secondary">Record • Transcribe • Summarize</p>
      </div>
      <SignInForm
        noValidate
        onSubmit={submit}
        error={error}
        submitting={submitting}
        submit="Sign In"
        busy="Signing in"
        question="Don't have an account?"
        to="/register"
        link="Register"
      >
        <SignInField
          id="sign-in-email"
          label="Email"
          error={error}
          type="text"
          inputMode="email"
          autoFocus
          placeholder="Enter your email"
          value={email}
          onChange={(event) => {
            setEmail(event.target.value);
            setError(null);
          }}
        />
      </SignInForm>
    </SignInCard>
  );
}
