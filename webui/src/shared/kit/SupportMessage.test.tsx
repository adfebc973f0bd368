import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { installFakeNative } from '../native/fake';
import { SupportMessage } from './SupportMessage';

const address = 'support@zorpavello.test';

describe('SupportMessage', () => {
  it.each([
    ['the phrase without the address', 'Your account is scheduled for deletion.'],
    ['the address without the phrase', `Write to ${address} for help.`],
    ['the phrase in other case', `Account SCHEDULED FOR DELETION, write to ${address}`],
  ])('shows plain text for %s', (_name, message) => {
    render(<SupportMessage message={message} />);
    expect(screen.queryByRole('button')).not.toBeInTheDocument();
    expect(screen.getByText(message)).toBeInTheDocument();
  });

  it('turns the first address into a mail button and leaves the rest as text', async () => {
    const native = installFakeNative({ commands: { 'opener.open_url': () => null } });
    const message = `${address} says: scheduled for deletion, reply to ${address}`;
    const { container } = render(<SupportMessage message={message} />);
    const button = screen.getByRole('button', { name: address });
    expect(container.textContent).toBe(message);
    expect(button.previousSibling).toBeNull();
    await userEvent.setup().click(button);
    expect(native.callsOf('opener.open_url')[0].args).toEqual({ url: `mailto:${address}` });
    native.uninstall();
  });

  it('keeps the message when the opener fails', async () => {
    const native = installFakeNative({ commands: { 'opener.open_url': () => { throw 'no mail program'; } } });
    render(<SupportMessage message={`Account scheduled for deletion. Contact ${address}`} />);
    await userEvent.setup().click(screen.getByRole('button', { name: address }));
    expect(screen.getByRole('button', { name: address })).toBeInTheDocument();
    native.uninstall();
  });
});
