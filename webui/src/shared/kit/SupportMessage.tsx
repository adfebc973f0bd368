import { openUrl } from '../native/opener';
import { supportAddress } from '../config';

/**
 * A sign-in error text, read out as it shows; in a "scheduled for deletion" text the support
 * address becomes a mail button. `id` lets the fields it is about name it as their description.
 */
export function SupportMessage({ message, id }: { message: string; id?: string }) {
  const at = message.includes('scheduled for deletion') ? message.indexOf(supportAddress) : -1;
  const className = 'text-center text-sm text-app-primary-dark';
  if (at < 0)
    return (
      <p id={id} role="alert" className={className}>
        {message}
      </p>
    );
  const mail = () => {
    openUrl(`mailto:${supportAddress}`).catch(() => {});
  };
  return (
    <p id={id} role="alert" className={className}>
      {message.slice(0, at)}
      <button type="button" className="underline" onClick={mail}>
        {supportAddress}
      </button>
      {message.slice(at + supportAddress.length)}
    </p>
  );
}
