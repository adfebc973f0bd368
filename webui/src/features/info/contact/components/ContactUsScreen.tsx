import { Fragment, useState, type FormEvent } from 'react';
import { Check, ChevronDown, Mail } from 'react-feather';
import { useNavigate } from 'react-router';
import { openUrl } from '../../../../shared/native/opener';
import { supportAddress } from '../../../../shared/config';
import { InfoScreenFrame } from '../../about/components/InfoScreenFrame';
import { AlertDialog } from '../../../../shared/kit/AlertDialog';
import { useAuthStore } from '../../../../shared/session/stores/useAuthStore';
import { errorText } from '../../../../shared/session/utils/errorTexts';
import { sendContactMessage } from '../api/sendContactMessage';
import { loggableError } from '../../../../shared/kit/loggableError';
import { fieldErrorProps } from '../../../../shared/kit/TextField';

export const FEEDBACK_TYPES = [
  { value: 'inquiry', label: 'Inquiry' },
  { value: 'bug', label: 'Bug' },
  { value: 'complaint', label: 'Complaint' },
  { value: 'feature', label: 'Feature' },
  { value: 'billing', label: 'Billing' },
] as const;

type FeedbackType = (typeof FEEDBACK_TYPES)[number]['value'];

const MESSAGE_ERROR_ID = 'contact-message-error';

const Star = () => <span className="text-[#E53935]"> *</span>;

export function ContactUsScreen() {
  const navigate = useNavigate();
  const [type, setType] = useState<FeedbackType>('inquiry');
  const [listOpen, setListOpen] = useState(false);
  const [phone, setPhone] = useState('');
  const [message, setMessage] = useState('');
  const [messageError, setMessageError] = useState<string | null>(null);
  const [sendError, setSendError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);

  const chosen = FEEDBACK_TYPES.find((entry) => entry.value === type) ?? FEEDBACK_TYPES[0];

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (message.trim() === '') {
      setMessageError('Please enter a message.');
      return;
    }
    setMessageError(null);
    setSendError(null);
    setSending(true);
    const user = useAuthStore.getState().user;
    try {
      await sendContactMessage(user?.name || 'User', user?.email ?? '', message, type, phone);
      setSent(true);
      setMessage('');
      setPhone('');
      setType('inquiry');
    } catch (error) {
      setSendError(errorText(error, 'Failed to send message. Please try again later.'));
    } finally {
      setSending(false);
    }
  };

  const mailSupport = () => {
    openUrl(`mailto:${supportAddress}`).catch((error: unknown) => console.warn('[contact] could not open the mail program:', loggableError(error)));
  };

  return (
    <InfoScreenFrame title="Contact Us" width={576}>
      <button
        type="button"
        onClick={mailSupport}
        className="mb-6 flex w-full flex-col gap-1 rounded-2xl border border-app-border bg-app-card p-4 text-left hover:bg-app-hover"
      >
        <span className="flex items-center gap-2 font-bold">
          <Mail size={20} color="#E85D4F" aria-hidden="true" />
          Email Us
        </span>
        <span className="text-sm text-[#3064C5]">{supportAddress}</span>
      </button>

      <form noValidate onSubmit={(event) => void submit(event)} className="flex flex-col gap-2">
        <span id="feedback-type-label" className="text-sm font-semibold">
          Type of feedback
          <Star />
        </span>
        <div className="mb-3 overflow-hidden rounded-xl border border-app-border bg-app-card">
          <button
            type="button"
            aria-labelledby="feedback-type-label feedback-type-value"
            aria-expanded={listOpen}
            disabled={sending}
            onClick={() => setListOpen((open) => !open)}
            className="flex w-full items-center justify-between px-4 py-3 text-left"
          >
            <span id="feedback-type-value">{chosen.label}</span>
            <ChevronDown
              size={20}
              color="#666"
              aria-hidden="true"
              className={`transition-transform ${listOpen ? 'rotate-180' : ''}`}
            />
          </button>
          {listOpen && (
            <ul role="listbox" aria-label="Type of feedback" className="border-t border-app-border">
              {FEEDBACK_TYPES.map((entry, index) => {
                const selected = entry.value === type;
                return (
                  <Fragment key={entry.value}>
                    {index > 0 && <li aria-hidden="true" className="h-px bg-app-border" />}
                    <li
                      role="option"
                      aria-selected={selected}
                      onClick={() => {
                        setType(entry.value);
                        setListOpen(false);
                      }}
                      className={`flex cursor-pointer items-center justify-between px-4 py-3 ${
                        selected ? 'bg-[#FFF5F4] font-semibold' : 'hover:bg-app-hover'
                      }`}
                    >
                      {entry.label}
                      {selected && <Check size={18} color="#E85D4F" aria-hidden="true" />}
                    </li>
                  </Fragment>
                );
              })}
            </ul>
          )}
        </div>

        <label className="mb-3 flex flex-col gap-2 text-sm font-semibold">
          Phone number
          <input
            type="tel"
            placeholder="Optional"
            value={phone}
            disabled={sending}
            onChange={(event) => setPhone(event.target.value)}
            className="rounded-xl border border-app-border bg-app-card px-4 py-3 text-base font-normal outline-none focus:border-app-primary"
          />
        </label>

        <label className="flex flex-col gap-2 text-sm font-semibold">
          <span>
            Leave us a message
            <Star />
          </span>
          <textarea
            rows={5}
            placeholder="Write your feedback"
            value={message}
            disabled={sending}
            {...fieldErrorProps(messageError, MESSAGE_ERROR_ID)}
            onChange={(event) => {
              setMessage(event.target.value);
              setMessageError(null);
            }}
            className={`resize-none rounded-xl bg-app-card px-4 py-3 text-base font-normal outline-none ${
              messageError ? 'border-[1.5px] border-[#E53935]' : 'border border-app-border focus:border-app-primary'
            }`}
          />
        </label>
        {messageError && (
          <p id={MESSAGE_ERROR_ID} role="alert" className="text-[13px] text-[#E53935]">
            {messageError}
          </p>
        )}

        {sendError && (
          <p role="alert" className="mt-2 text-center text-sm text-[#E53935]">
            {sendError}
          </p>
        )}
        {/* Held at the bottom of the window while the form is taller than it. */}
        <div className="sticky bottom-0 mt-2 bg-app-bg pt-2 pb-1">
          <button
            type="submit"
            disabled={sending}
            className="w-full rounded-2xl bg-app-primary py-3.5 font-semibold text-white hover:bg-app-primary-dark disabled:bg-[#CCC]"
          >
            {sending ? 'Sending…' : `Submit ${chosen.value.toLowerCase()}`}
          </button>
        </div>
      </form>

      {sent && (
        <AlertDialog
          type="success"
          title="Success"
          message="Your message has been sent successfully. We will get back to you soon!"
          buttons={[
            {
              label: 'OK',
              style: 'primary',
              onClick: () => {
                setSent(false);
                void navigate(-1);
              },
            },
          ]}
          onClose={() => setSent(false)}
        />
      )}
    </InfoScreenFrame>
  );
}
