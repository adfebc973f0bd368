import { useState, type MouseEvent } from 'react';
import { Check, FileText } from 'react-feather';
import { openUrl } from '../../../shared/native/opener';
import { PRIVACY_URL, TERMS_URL } from '../utils/siteLinks';
import { loggableError } from '../../../shared/kit/loggableError';
import { ModalCard } from '../../../shared/kit/ModalCard';

interface Props {
  visible: boolean;
  onAccept: () => void;
}

/** Covers the window until its host hides it: no close button, no Escape, and the backdrop ignores clicks. */
export function TermsAcceptanceModal({ visible, onAccept }: Props) {
  const [ticked, setTicked] = useState(false);
  if (!visible) return null;

  const open = (url: string) => (event: MouseEvent) => {
    event.stopPropagation();
    openUrl(url).catch((error) => console.error('[terms] could not open link:', loggableError(error)));
  };

  const toggle = () => setTicked((t) => !t);

  return (
    <ModalCard
      labelledBy="terms-title"
      describedBy="terms-text"
      dimClassName="bg-black/60"
      className="flex w-full max-w-[380px] flex-col items-center rounded-3xl bg-white p-7"
    >
      <div className="mb-4 flex h-14 w-14 items-center justify-center rounded-full bg-[#FFF0F0] text-app-primary" aria-hidden="true">
        <FileText size={26} />
      </div>
      <h2 id="terms-title" className="mb-2 text-xl font-bold text-[#0e1016]">
        Terms &amp; Conditions
      </h2>
      <p id="terms-text" className="mb-5 text-center text-sm text-[#5f677a]">
        Please review and accept our Terms and Conditions and Privacy Policy to continue using the app.
      </p>
      {/* A click anywhere on the row ticks the box, but the links are controls of their own
          beside the checkbox, not inside it, so each answers the keyboard by itself. */}
      <div onClick={toggle} className="mb-5 flex cursor-pointer items-start gap-3 text-sm text-[#5f677a]">
        <span
          role="checkbox"
          aria-checked={ticked}
          aria-label="I have read and agree to the Terms and Conditions and Privacy Policy"
          tabIndex={0}
          onKeyDown={(event) => {
            if (event.key === ' ' || event.key === 'Enter') {
              event.preventDefault();
              toggle();
            }
          }}
          className={`mt-0.5 flex h-5 w-5 shrink-0 items-center justify-center rounded border-2 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-app-primary-dark ${
            ticked ? 'border-app-primary bg-app-primary' : 'border-app-border bg-white'
          }`}
        >
          {ticked && <Check size={14} color="white" aria-hidden="true" />}
        </span>
        <span>
          I have read and agree to the{' '}
          <button type="button" className="text-app-primary underline" onClick={open(TERMS_URL)}>
            Terms and Conditions
          </button>{' '}
          and{' '}
          <button type="button" className="text-app-primary underline" onClick={open(PRIVACY_URL)}>
            Privacy Policy
          </button>
        </span>
      </div>
      <button
        type="button"
        disabled={!ticked}
        onClick={onAccept}
        className="min-h-[50px] w-full rounded-2xl bg-app-primary font-semibold text-white disabled:bg-gray-300"
      >
        Accept &amp; Continue
      </button>
    </ModalCard>
  );
}
