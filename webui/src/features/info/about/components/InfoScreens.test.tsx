import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { freshFrame } from '../../../../test/frameState';
import type { FakeNative } from '../../../../shared/native/fake';
import { renderScreen, signIn } from '../../../account/testing/renderScreen';
import { FaqScreen } from '../../faq/FaqScreen';
import { PrivacyPolicyScreen, TermsOfServiceScreen } from '../../legal/LegalScreens';
import { AboutScreen } from './AboutScreen';
import { eventually } from '../../../../test/waits';

let native: FakeNative | null = null;
afterEach(() => native?.uninstall());

describe('About', () => {
  it('shows the version line empty until the shell answers, then with the package version', async () => {
    let answer: (version: string) => void = () => {};
    native = freshFrame({}, { commands: { 'app.version': () => new Promise<string>((resolve) => (answer = resolve)) } });
    signIn();
    renderScreen(<AboutScreen />, { path: '/about' });
    expect(screen.getByRole('heading', { name: 'About Zorpavello' })).toBeInTheDocument();
    expect(screen.getByText('Version', { exact: false }).textContent).toBe('Version ');
    answer('0.2.1');
    expect(await screen.findByText('Version 0.2.1')).toBeInTheDocument();
  });

  it('keeps "Version " alone when the shell cannot tell', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    native = freshFrame({}, { commands: { 'app.version': () => Promise.reject('no app info') } });
    renderScreen(<AboutScreen />, { path: '/about' });
    await eventually(() => expect(warn).toHaveBeenCalled());
    expect(screen.getByText('Version', { exact: false }).textContent).toBe('Version ');
  });
});

it('FAQ keeps at most one answer open, and a second press closes it', async () => {
  renderScreen(<FaqScreen />, { path: '/faqs' });
  const user = userEvent.setup();
  const first = screen.getByRole('button', { name: 'Does it work without internet?' });
  const second = screen.getByRole('button', { name: 'Who owns the recordings?' });
  expect(screen.queryAllByRole('button', { expanded: true })).toHaveLength(0);

  await user.click(first);
  expect(first).toHaveAttribute('aria-expanded', 'true');
  await user.click(second);
  expect(first).toHaveAttribute('aria-expanded', 'false');
  expect(second).toHaveAttribute('aria-expanded', 'true');
  expect(screen.getByText('You own all your recordings and data')).toBeInTheDocument();
  await user.click(second);
  expect(screen.queryByText('You own all your recordings and data')).not.toBeInTheDocument();
});

it.each([
  [PrivacyPolicyScreen, 'Privacy Policy', 15, '11. Contact Information'],
  [TermsOfServiceScreen, 'Terms of Service', 10, '10. Contact Information'],
])('%o shows every section, keeping the line breaks of the contact section, in a body the keyboard scrolls', async (Screen, title, count, last) => {
  renderScreen(<Screen />, { path: '/legal' });
  // The text has no control in it: the body itself is the next Tab stop after the back button.
  const user = userEvent.setup();
  await user.tab();
  expect(screen.getByRole('button', { name: 'Back' })).toHaveFocus();
  await user.tab();
  expect(screen.getByRole('region', { name: title })).toHaveFocus();
  expect(screen.getByRole('heading', { level: 1, name: title })).toBeInTheDocument();
  const headings = screen.getAllByRole('heading', { level: 2 });
  expect(headings).toHaveLength(count);
  expect(headings.at(-1)).toHaveTextContent(last);
  const body = within(headings.at(-1)!.parentElement!).getByText(/^Vintrel/);
  expect(body.textContent).toContain('Vintrel\nFor questions');
  expect(body).toHaveClass('whitespace-pre-line');
});
