import { act, render, screen } from '@testing-library/react';
import { useState } from 'react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes } from 'react-router';
import { LogOut } from 'react-feather';
import { AlertDialog } from './AlertDialog';
import { ModalCard } from './ModalCard';
import { ScreenHeader } from './ScreenHeader';
import { useMenuButton } from './useMenuButton';

describe('AlertDialog', () => {
  it('uses the info tone and icon when no type is given, and a given icon keeps the tone', () => {
    const { rerender } = render(<AlertDialog title="Note" message="Hello" buttons={[]} onClose={() => {}} />);
    const disc = screen.getByTestId('alert-icon');
    expect(disc).toHaveStyle({ background: '#FFF0F0', color: '#FF6B6B' });
    expect(disc.querySelector('svg')).not.toBeNull();

    rerender(
      <AlertDialog type="error" icon={<LogOut aria-label="log out" />} title="Log out?" message="" buttons={[]} />,
    );
    expect(screen.getByTestId('alert-icon')).toHaveStyle({ background: '#FFEBEE', color: '#F44336' });
    expect(screen.getByLabelText('log out')).toBeInTheDocument();
  });

  it('closes only through the backdrop and runs just the pressed button', async () => {
    const onClose = vi.fn();
    const ok = vi.fn();
    const cancel = vi.fn();
    render(
      <AlertDialog
        type="confirmation"
        title="Delete?"
        message="This cannot be undone."
        buttons={[{ label: 'Cancel', onClick: cancel }, { label: 'Delete', onClick: ok, style: 'danger' }]}
        onClose={onClose}
      />,
    );
    const user = userEvent.setup();
    await user.click(screen.getByText('This cannot be undone.'));
    await user.click(screen.getByRole('heading', { name: 'Delete?' }));
    expect(onClose).not.toHaveBeenCalled();

    await user.click(screen.getByRole('button', { name: 'Delete' }));
    expect(ok).toHaveBeenCalledOnce();
    expect(cancel).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('alertdialog', { name: 'Delete?' })).toBeInTheDocument();

    await user.click(screen.getByRole('alertdialog').parentElement!);
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('draws a button without style as secondary', () => {
    render(<AlertDialog title="t" message="m" buttons={[{ label: 'OK', onClick: () => {} }]} />);
    expect(screen.getByRole('button', { name: 'OK' })).toHaveStyle({ background: '#FFFFFF', color: '#0e1016' });
  });
});

describe('ScreenHeader', () => {
  function renderAt(element: React.ReactNode) {
    render(
      <MemoryRouter initialEntries={['/', '/account']} initialIndex={1}>
        <Routes>
          <Route path="/" element={<p>home page</p>} />
          <Route path="/account" element={element} />
        </Routes>
      </MemoryRouter>,
    );
  }

  it('goes one step back in history by default', async () => {
    renderAt(<ScreenHeader title="Account" />);
    expect(screen.getByRole('heading', { level: 1, name: 'Account' })).toHaveClass('text-[22px]');
    await userEvent.setup().click(screen.getByRole('button', { name: 'Back' }));
    expect(screen.getByText('home page')).toBeInTheDocument();
  });

  it('runs onBack instead when given, and only 28 gives the large title', async () => {
    const onBack = vi.fn();
    renderAt(<ScreenHeader title="Settings" size={28} onBack={onBack} />);
    expect(screen.getByRole('heading', { name: 'Settings' })).toHaveClass('text-[28px]');
    await userEvent.setup().click(screen.getByRole('button', { name: 'Back' }));
    expect(onBack).toHaveBeenCalledOnce();
    expect(screen.queryByText('home page')).not.toBeInTheDocument();
  });
});

describe('the dialog shell', () => {
  // A screen with an opener, a control behind the dialog and a live region beside it.
  function Screen({ withCancel = true, openerStays = true }: { withCancel?: boolean; openerStays?: boolean }) {
    const [open, setOpen] = useState(false);
    return (
      <div>
        <h1>Home</h1>
        {(!open || openerStays) && (
          <button type="button" onClick={() => setOpen(true)}>
            Log Out…
          </button>
        )}
        <button type="button">Behind</button>
        <div aria-live="polite" data-testid="notices" />
        {open && (
          <AlertDialog
            type="error"
            title="Log Out"
            message="Are you sure you want to log out?"
            buttons={[
              { label: 'Cancel', onClick: () => setOpen(false) },
              { label: 'Log Out', style: 'danger', onClick: () => setOpen(false) },
            ]}
            onClose={withCancel ? () => setOpen(false) : undefined}
          />
        )}
      </div>
    );
  }

  it('takes the focus, keeps Tab inside, covers the page beside it and gives the focus back on Escape', async () => {
    const user = userEvent.setup();
    render(<Screen />);
    await user.click(screen.getByRole('button', { name: 'Log Out…' }));
    const dialog = screen.getByRole('alertdialog', { name: 'Log Out', description: 'Are you sure you want to log out?' });
    expect(screen.getByRole('button', { name: 'Cancel' })).toHaveFocus();
    // The page behind is out of reach; the notices still speak.
    expect(screen.getByRole('heading', { name: 'Home', hidden: true })).toHaveAttribute('inert');
    expect(screen.getByText('Behind')).toHaveAttribute('inert');
    expect(screen.getByTestId('notices')).not.toHaveAttribute('inert');

    await user.tab();
    expect(screen.getByRole('button', { name: 'Log Out' })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole('button', { name: 'Cancel' })).toHaveFocus();
    await user.tab({ shift: true });
    expect(screen.getByRole('button', { name: 'Log Out' })).toHaveFocus();
    expect(dialog).toContainElement(document.activeElement as HTMLElement);

    await user.keyboard('{Escape}');
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Log Out…' })).toHaveFocus();
    expect(screen.getByText('Behind')).not.toHaveAttribute('inert');
  });

  it('ignores Escape where the owner gives no way to cancel', async () => {
    const user = userEvent.setup();
    render(<Screen withCancel={false} />);
    await user.click(screen.getByRole('button', { name: 'Log Out…' }));
    await user.keyboard('{Escape}');
    expect(screen.getByRole('alertdialog')).toBeInTheDocument();
  });

  it('gives the focus to the screen heading when the control that opened it is gone', async () => {
    const user = userEvent.setup();
    render(<Screen openerStays={false} />);
    await user.click(screen.getByRole('button', { name: 'Log Out…' }));
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.getByRole('heading', { name: 'Home' })).toHaveFocus();
  });

  it('a dialog stacked on another covers that one and hands the keyboard back when it closes', async () => {
    function Stacked() {
      const [inner, setInner] = useState(false);
      const [busy, setBusy] = useState(false);
      return (
        <>
          <ModalCard labelledBy="outer-title" onEscape={() => {}} active={!inner} className="">
            <h2 id="outer-title">Save Recording</h2>
            <input aria-label="Name" />
            <button type="button" onClick={() => setInner(true)}>
              Add
            </button>
            <button type="button" disabled={busy} onClick={() => setInner(true)}>
              Connect
            </button>
            <button type="button" onClick={() => setBusy(true)}>
              Busy
            </button>
          </ModalCard>
          {inner && <AlertDialog title="Duplicate Tag" message="Already added." buttons={[{ label: 'OK', onClick: () => setInner(false) }]} onClose={() => setInner(false)} />}
        </>
      );
    }
    const user = userEvent.setup();
    render(<Stacked />);
    await user.click(screen.getByRole('button', { name: 'Add' }));
    const outerLayer = screen.getByRole('dialog', { name: 'Save Recording', hidden: true }).parentElement!;
    expect(outerLayer).toHaveAttribute('inert');
    expect(screen.getByRole('button', { name: 'OK' })).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(outerLayer).not.toHaveAttribute('inert');
    expect(screen.getByRole('button', { name: 'Add' })).toHaveFocus();

    // The control it came from was disabled meanwhile: the keyboard goes to the dialog beneath.
    await user.click(screen.getByRole('button', { name: 'Connect' }));
    act(() => screen.getByRole('button', { name: 'Busy', hidden: true }).click());
    await user.keyboard('{Escape}');
    expect(screen.getByRole('button', { name: 'Connect' })).toBeDisabled();
    expect(screen.getByRole('textbox', { name: 'Name' })).toHaveFocus();
  });
});

describe('ModalCard', () => {
  it.each([
    ['a card that closes on the backdrop', true],
    ['a card that ignores the backdrop', false],
  ])('%s keeps the focus inside on a press beside it and never closes from a click within', async (_case, closes) => {
    const onBackdropClick = vi.fn();
    const user = userEvent.setup();
    render(
      <ModalCard labelledBy="card-title" describedBy="card-text" onBackdropClick={closes ? onBackdropClick : undefined} className="">
        <h2 id="card-title">Rename</h2>
        <p id="card-text">Pick a new name.</p>
        <button type="button">Inside</button>
      </ModalCard>,
    );
    const dialog = screen.getByRole('dialog', { name: 'Rename', description: 'Pick a new name.' });
    expect(screen.getByRole('button', { name: 'Inside' })).toHaveFocus();

    await user.click(dialog.parentElement!);
    expect(screen.getByRole('button', { name: 'Inside' })).toHaveFocus();
    expect(onBackdropClick).toHaveBeenCalledTimes(closes ? 1 : 0);

    await user.click(screen.getByText('Pick a new name.'));
    expect(onBackdropClick).toHaveBeenCalledTimes(closes ? 1 : 0);
  });
});

describe('a menu button', () => {
  function Menu({ onChoose }: { onChoose: (label: string) => void }) {
    const menu = useMenuButton();
    return (
      <>
        <button type="button" {...menu.buttonProps}>
          Options
        </button>
        {menu.open && (
          <div {...menu.menuProps} aria-label="Options">
            {['Rename', 'Share', 'Delete'].map((label) => (
              <button key={label} type="button" {...menu.itemProps(() => onChoose(label))}>
                {label}
              </button>
            ))}
          </div>
        )}
        <button type="button">Next</button>
      </>
    );
  }
  const item = (name: string) => screen.getByRole('menuitem', { name });

  it('opens on the keys with the focus on an entry, goes round with the arrows and ends on Home and End', async () => {
    const user = userEvent.setup();
    render(<Menu onChoose={() => {}} />);
    const button = screen.getByRole('button', { name: 'Options' });
    expect(button).toHaveAttribute('aria-haspopup', 'menu');
    button.focus();
    await user.keyboard('{Enter}');
    expect(button).toHaveAttribute('aria-expanded', 'true');
    expect(button).toHaveAttribute('aria-controls', screen.getByRole('menu', { name: 'Options' }).id);
    expect(item('Rename')).toHaveFocus();
    // Only the entry with the focus is reached; the menu is one stop.
    expect(item('Share')).toHaveAttribute('tabindex', '-1');

    for (const [key, focused] of [
      ['{ArrowDown}', 'Share'],
      ['{ArrowDown}', 'Delete'],
      ['{ArrowDown}', 'Rename'],
      ['{ArrowUp}', 'Delete'],
      ['{Home}', 'Rename'],
      ['{End}', 'Delete'],
    ]) {
      await user.keyboard(key);
      expect(item(focused)).toHaveFocus();
    }
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
    expect(button).toHaveFocus();
    expect(button).toHaveAttribute('aria-expanded', 'false');

    await user.keyboard('{ArrowUp}');
    expect(item('Delete')).toHaveFocus();
    await user.keyboard('{Escape}');
    await user.keyboard('{ArrowDown}');
    expect(item('Rename')).toHaveFocus();
  });

  it('closes on Tab and goes on from its button; a chosen entry leaves the focus on the button', async () => {
    const onChoose = vi.fn();
    const user = userEvent.setup();
    render(<Menu onChoose={onChoose} />);
    const button = screen.getByRole('button', { name: 'Options' });
    await user.click(button);
    expect(item('Rename')).toHaveFocus();
    await user.tab();
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Next' })).toHaveFocus();

    button.focus();
    await user.keyboard(' ');
    await user.keyboard('{ArrowDown}{Enter}');
    expect(onChoose).toHaveBeenCalledWith('Share');
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
    expect(button).toHaveFocus();

    await user.click(button);
    await user.click(screen.getByRole('button', { name: 'Next' }));
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
  });
});
