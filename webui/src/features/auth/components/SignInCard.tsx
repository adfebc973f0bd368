import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Link } from 'react-router';
import { GoogleLogoIcon } from '../../../shared/kit/icons';
import { SupportMessage } from '../../../shared/kit/SupportMessage';
import { TextField, type TextFieldProps } from '../../../shared/kit/TextField';
import { authErrorText, type AuthAction } from '../utils/authErrorText';
import { Spinner } from './Spinner';

export function SignInCard({ children }: { children: ReactNode }) {
  return (
    <main className="flex min-h-full items-center justify-center bg-app-bg p-6 text-app-text">
      <div className="w-[320px] rounded-2xl border border-app-border bg-app-card p-6">{children}</div>
    </main>
  );
}

function GoogleDivider() {
  return (
    <>
      <div className="my-4 flex items-center gap-2 text-xs text-app-text-muted">
        <span className="h-px flex-1 bg-app-border" />
        or continue with
        <span className="h-px flex-1 bg-app-border" />
      </div>
      <button
        type="button"
        disabled
        title="Google sign-in is not available yet"
        className="flex w-full items-center justify-center gap-2 rounded-xl border border-app-border bg-white py-2.5 text-sm font-semibold opacity-60"
      >
        <GoogleLogoIcon />
        Google
      </button>
    </>
  );
}

const ERROR_ID = 'sign-in-error';

// What is typed stands in the label's weight.
const fieldClass =
  'mt-1 mb-3 w-full rounded-xl border border-app-border bg-white px-3 py-2.5 text-sm font-semibold outline-none focus:border-app-primary';

/** A required field of a sign-in form; the form's one error, shown under the fields, is about every field. */
export function SignInField({ label, ...props }: Omit<TextFieldProps, 'label' | 'labelClassName' | 'formErrorId' | 'className'> & { label: string }) {
  return (
    <TextField
      label={
        <>
          {label}
          <span className="text-app-primary-dark"> *</span>
        </>
      }
      labelClassName="text-sm font-semibold"
      formErrorId={ERROR_ID}
      className={fieldClass}
      {...props}
    />
  );
}

const submitClass =
  'flex w-full items-center justify-center rounded-xl bg-app-primary py-3 font-semibold text-white hover:bg-app-primary-dark disabled:opacity-60';

/** A sign-in form's request for a one-time code: its failure's text, and the code step once sent. */
export function useCodeRequest(action: AuthAction) {
  const [codeSent, setCodeSent] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const send = async (request: () => Promise<unknown>) => {
    setError(null);
    setSubmitting(true);
    try {
      await request();
      setCodeSent(true);
    } catch (failure) {
      setError(authErrorText(action, failure));
    } finally {
      setSubmitting(false);
    }
  };
  return { codeSent, back: () => setCodeSent(false), error, setError, submitting, send };
}

/** A sign-in form: its fields, its failure and submit button, then Google and the other form's link. */
export function SignInForm({
  noValidate,
  onSubmit,
  error,
  submitting,
  submit,
  busy,
  question,
  to,
  link,
  children,
}: {
  noValidate?: boolean;
  onSubmit: () => void;
  error: string | null;
  submitting: boolean;
  submit: string;
  /** The spinner's label while the form is sent. */
  busy: string;
  question: string;
  to: string;
  link: string;
  children: ReactNode;
}) {
  const form = useRef<HTMLFormElement>(null);
  // The focus goes to the field the error is about, which names the error as its description.
  useEffect(() => {
    if (error !== null) form.current?.querySelector<HTMLElement>('[aria-invalid="true"]')?.focus();
  }, [error]);
  return (
    <>
      <form
        ref={form}
        noValidate={noValidate}
        onSubmit={(event) => {
          event.preventDefault();
          onSubmit();
        }}
      >
        {children}
        {error && (
          <div className="mb-3">
            <SupportMessage id={ERROR_ID} message={error} />
          </div>
        )}
        <button type="submit" disabled={submitting} className={submitClass}>
          {submitting ? <Spinner label={busy} /> : submit}
        </button>
      </form>
      <GoogleDivider />
      <p className="mt-4 text-center text-sm text-app-text-secondary">
        {question}{' '}
        <Link to={to} className="font-semibold text-app-primary">
          {link}
        </Link>
      </p>
    </>
  );
}
