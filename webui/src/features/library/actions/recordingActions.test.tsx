import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { RecordingRecord } from '../records/records';
import { ConfirmDialog } from './components/ConfirmDialog';
import { RecordingMoreMenu } from './components/RecordingMoreMenu';
import { SpeakerEditor } from './components/SpeakerEditor';
import { locationLabel } from '../records/locations';

const record = (fields: Partial<RecordingRecord>): RecordingRecord => ({ id: 'r1', ...fields });
const audioAt = (storage_type: string, file_id = 'f1', file_type = 'AUDIO') => ({
  upload_locations: [{ storage_type, file_type, file_id }],
});

describe('locationLabel', () => {
  it.each([
    ['a Drive file id beats an S3 audio location', record({ google_drive_file_id: 'g', ...audioAt('S3') }), {}, 'Google Drive'],
    ['a OneDrive audio location beats the s3 target', record({ target_cloud_provider: 's3', ...audioAt('ONEDRIVE') }), {}, 'OneDrive'],
    ['types match in any case', record(audioAt('google_drive', 'f1', 'audio')), {}, 'Google Drive'],
    ['an entry that is not audio counts for nothing', record(audioAt('S3', 'f1', 'TRANSCRIPT')), {}, 'Cloud'],
    ['an entry without file id counts for nothing', record(audioAt('ONEDRIVE', '')), {}, 'Cloud'],
    ['locations that are not a list count for nothing', record({ upload_locations: { storage_type: 'S3' } }), {}, 'Cloud'],
    ['organisation storage, long', record(audioAt('s3')), {}, 'Organization Storage'],
    ['organisation storage, compact', record({ target_cloud_provider: 's3' }), { compact: true }, 'Org Storage'],
    ['no location fields at all', record({}), {}, 'Cloud'],
  ])('%s', (_case, input, options, label) => {
    expect(locationLabel(input, options)).toBe(label);
  });
});

describe('ConfirmDialog', () => {
  it('keeps line breaks, reports the choice and ignores clicks outside', async () => {
    const onCancel = vi.fn();
    const onConfirm = vi.fn();
    const user = userEvent.setup();
    render(<ConfirmDialog title="Delete recording?" message={'First line\nSecond line'} onCancel={onCancel} onConfirm={onConfirm} />);
    const dialog = screen.getByRole('dialog', { name: 'Delete recording?' });
    expect(dialog).toHaveTextContent('First line');
    expect(screen.getByText(/First line/)).toHaveClass('whitespace-pre-line');

    expect(screen.getByRole('button', { name: 'Cancel' })).toHaveFocus();
    await user.click(dialog.parentElement!);
    expect(onCancel).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Cancel' })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole('button', { name: 'Confirm' })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole('button', { name: 'Cancel' })).toHaveFocus();

    await user.click(screen.getByRole('button', { name: 'Confirm' }));
    expect(onConfirm).toHaveBeenCalledOnce();
    await user.keyboard('{Escape}');
    expect(onCancel).toHaveBeenCalledOnce();
  });
});

describe('RecordingMoreMenu', () => {
  it('reports the section or the deletion, closes first and never reaches the card', async () => {
    const onOpenSection = vi.fn();
    const onDelete = vi.fn();
    const openCard = vi.fn();
    const user = userEvent.setup();
    render(
      <div onClick={openCard}>
        <RecordingMoreMenu onOpenSection={onOpenSection} onDelete={onDelete} />
        <p>outside</p>
      </div>,
    );
    await user.click(screen.getByRole('button', { name: 'More' }));
    expect(screen.getAllByRole('menuitem').map((item) => item.textContent)).toEqual([
      'Summary',
      'Action Items',
      'Speakers',
      'Transcript',
      'Ask Tavik',
      'Delete',
    ]);
    await user.click(screen.getByRole('menuitem', { name: 'Ask Tavik' }));
    expect(onOpenSection).toHaveBeenCalledWith('ask-tavik');
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'More' }));
    await user.click(screen.getByRole('menuitem', { name: 'Delete' }));
    expect(onDelete).toHaveBeenCalledOnce();
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
    expect(openCard).not.toHaveBeenCalled();

    await user.click(screen.getByRole('button', { name: 'More' }));
    await user.click(screen.getByText('outside'));
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
  });

  it('closes on Escape wherever the focus is', async () => {
    const user = userEvent.setup();
    render(<RecordingMoreMenu onOpenSection={vi.fn()} onDelete={vi.fn()} />);
    await user.click(screen.getByRole('button', { name: 'More' }));
    (document.activeElement as HTMLElement).blur();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
  });
});

describe('SpeakerEditor', () => {
  it('sends only the changed rows, as typed, and keeps its edits when the list changes', async () => {
    const onSave = vi.fn();
    const user = userEvent.setup();
    const { rerender } = render(<SpeakerEditor speakers={['Speaker 0', 'Speaker 1', 'Speaker 2']} saving={false} onCancel={() => {}} onSave={onSave} />);
    const save = screen.getByRole('button', { name: 'Save' });
    const field = (name: string) => screen.getByRole('textbox', { name });

    await user.type(field('Speaker 0'), ' ');
    expect(save).toBeDisabled();

    await user.clear(field('Speaker 1'));
    await user.type(field('Speaker 1'), ' Ana');
    await user.clear(field('Speaker 2'));
    await user.type(field('Speaker 2'), '   ');
    rerender(<SpeakerEditor speakers={['Other']} saving={false} onCancel={() => {}} onSave={onSave} />);
    expect(field('Speaker 1')).toHaveValue(' Ana');

    await user.click(save);
    expect(onSave).toHaveBeenCalledWith({ 'Speaker 1': ' Ana' });

    rerender(<SpeakerEditor speakers={['Other']} saving onCancel={() => {}} onSave={onSave} />);
    expect(screen.getByRole('button', { name: 'Saving…' })).toBeDisabled();
  });

  it('with no labels shows the note, a disabled Save, and Escape cancels', async () => {
    const onCancel = vi.fn();
    const user = userEvent.setup();
    render(<SpeakerEditor speakers={[]} saving={false} onCancel={onCancel} onSave={() => {}} />);
    expect(screen.getByText('This transcript has no speaker labels.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Save' })).toBeDisabled();
    await user.keyboard('{Escape}');
    expect(onCancel).toHaveBeenCalledOnce();
  });
});
