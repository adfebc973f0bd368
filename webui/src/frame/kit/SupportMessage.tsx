import { openUrl } from '../../native/opener';
import { supportAddress } from '../config';

/** A sign-in error text; in a "scheduled for deletion" text the support address becomes a mail button. */
export function SupportMessage({ message }: { message: string }) {
  const at = message.includes('scheduled for deletion') ? message.indexOf(supportAddress) : -1;
  const className = 'text-center text-sm text-app-primary-dark';
  if (at < 0) return <p className={className}>{message}</p>;
  const mail = () => {
    openUrl(`mailto:${supportAddress}`).catch(() => {});
  };
  return (
    <p className={className}>
      {message.slice(0, at)}
      <button type="button" className="underline" onClick={mail}>
        {supportAddress}
      </button>
      {message.slice(at + supportAddress.length)}
    </p>
  );
}
