import type { ReactNode } from 'react';
import { GoogleLogoIcon } from '../../kit/icons';

export function SignInCard({ children }: { children: ReactNode }) {
  return (
    <div className="flex min-h-full items-center justify-center bg-app-bg p-6 text-app-text">
      <div className="w-[320px] rounded-2xl border border-app-border bg-app-card p-6">{children}</div>
    </div>
  );
}

export function Required() {
  return <span className="text-app-primary-dark"> *</span>;
}

export function GoogleDivider() {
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

export const fieldClass =
  'mt-1 mb-3 w-full rounded-xl border border-app-border bg-white px-3 py-2.5 text-sm outline-none focus:border-app-primary';
export const submitClass =
  'flex w-full items-center justify-center rounded-xl bg-app-primary py-3 font-semibold text-white hover:bg-app-primary-dark disabled:opacity-60';
