import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { RecordingRecord, TranscriptEntry } from '../records/records';
import { formatPlaybackTime } from '../records/recordingFormats';
import { AudioPlayerCard, type AudioPlayerCardProps } from './AudioPlayerCard';
import { RecordingHeader, type RecordingHeaderProps } from './RecordingHeader';
import { TranscriptCard, type TranscriptCardProps } from './TranscriptCard';
import { formatRecordingDate } from './playback';
import { mergeSpeakerTurns, transcriptCopyText, transcriptPreview } from './transcriptText';

describe('formatRecordingDate', () => {
  it('writes a date-time in US-English long form and gives back anything else unchanged', () => {
    const text = formatRecordingDate('2026-03-05T14:07:00');
    expect(text).toMatch(/^Thursday, March 5, 2026( at|,) 2:07\sPM$/);
    for (const value of ['yesterday', '', 'not-a-date']) expect(formatRecordingDate(value)).toBe(value);
  });
});

describe('mergeSpeakerTurns', () => {
  const seg = (speaker: string | null | undefined, text: string, start?: number, end?: number): TranscriptEntry => {
    const entry: TranscriptEntry = { text };
    if (speaker !== undefined) entry.speaker = speaker;
    if (start !== undefined) entry.start = start;
    if (end !== undefined) entry.end = end;
    return entry;
  };

  it.each([
    ['A, A, B, A gives three entries', [seg('A', 'one', 0, 1), seg('A', 'two', 1, 2), seg('B', 'three', 2, 3), seg('A', 'four', 3, 4)],
      [{ speaker: 'A', text: 'one two', start: 0, end: 2 }, { speaker: 'B', text: 'three', start: 2, end: 3 }, { speaker: 'A', text: 'four', start: 3, end: 4 }]],
    ['segments without a speaker never join', [seg(undefined, 'a', 0, 1), seg(null, 'b', 1, 2), seg(undefined, 'c'), seg('A', 'd', 3, 4)],
      [{ text: 'a', start: 0, end: 1 }, { text: 'b', start: 1, end: 2 }, { text: 'c' }, { speaker: 'A', text: 'd', start: 3, end: 4 }]],
    ['empty and blank speakers are no speakers and never join', [seg('', 'x', 0, 1), seg('', 'y', 1, 2), seg(' ', 'z', 2, 3)],
      [{ text: 'x', start: 0, end: 1 }, { text: 'y', start: 1, end: 2 }, { text: 'z', start: 2, end: 3 }]],
    ['a joined segment without end keeps the old end; inner spaces stay', [seg('A', ' a ', 0, 1), seg('A', ' b ')],
      [{ speaker: 'A', text: 'a   b', start: 0, end: 1 }]],
  ])('%s', (_, segments, expected) => {
    const before = structuredClone(segments);
    expect(mergeSpeakerTurns(segments)).toEqual(expected);
    expect(segments).toEqual(before);
  });

  it('compares speakers as text', () => {
    expect(mergeSpeakerTurns([{ text: 'a', speaker: 1 as unknown as string }, { text: 'b', speaker: '1' }])).toEqual([{ text: 'a b', speaker: '1' }]);
  });
});

describe('preview and copy text', () => {
  it.each([
    ['', ''],
    ['x'.repeat(150), 'x'.repeat(150)],
    [`${'x'.repeat(149)} y`, `${'x'.repeat(149)}...`],
  ])('the preview of a %#th first entry', (text, preview) => {
    expect(transcriptPreview(text ? [{ text }] : [])).toBe(preview);
  });

  it('copies one line per input segment, with labels unless hidden', () => {
    const segments = [{ text: 'one', speaker: 'A' }, { text: 'two', speaker: 'A' }, { text: 'three' }, { text: 'four', speaker: '' }];
    expect(transcriptCopyText(segments, false)).toBe('A: one\n\nA: two\n\nthree\n\nfour');
    expect(transcriptCopyText(segments, true)).toBe('one\n\ntwo\n\nthree\n\nfour');
  });
});

describe('RecordingHeader', () => {
  const record: RecordingRecord = { id: 'r1', file_location: 'local' };
  function renderHeader(props: Partial<RecordingHeaderProps> = {}) {
    const onRename = vi.fn(async (_name: string) => {});
    render(
      <RecordingHeader fileName="Weekly sync" recordingId="r1" duration={125} tags={['Team', 'Client']} formatTime={formatPlaybackTime}
        isRefined={false} onRename={onRename} recording={record} {...props} />,
    );
    return { onRename, user: userEvent.setup() };
  }
  const field = () => screen.getByRole('textbox', { name: 'Recording name' });

  it('shows duration, location, code, type and tags', () => {
    renderHeader({ isRefined: true, recordingType: 'upload', recording: { id: 'r1', file_location: 'cloud', onedrive_file_id: 'o' } });
    expect(screen.getByText('Duration: 2:05')).toBeInTheDocument();
    expect(screen.getByText('OneDrive')).toBeInTheDocument();
    expect(screen.getByText('Recording Code: r1')).toBeInTheDocument();
    expect(screen.getByText('Live Recorded')).toBeInTheDocument();
    expect(screen.getByText('Refined Transcript')).toBeInTheDocument();
    expect(screen.getByText('Team')).toBeInTheDocument();
  });

  it.each([
    ['only spaces', '   '],
    ['the old name with spaces around it', '  Weekly sync  '],
  ])('confirming %s sends nothing and shows the old name', async (_, typed) => {
    const { onRename, user } = renderHeader();
    await user.click(screen.getByRole('button', { name: 'Rename' }));
    await user.clear(field());
    await user.type(field(), `${typed}{Enter}`);
    expect(onRename).not.toHaveBeenCalled();
    expect(screen.getByRole('heading', { name: 'Weekly sync' })).toBeInTheDocument();
  });

  it('sends the trimmed new name, and Escape cancels', async () => {
    const { onRename, user } = renderHeader();
    await user.click(screen.getByRole('button', { name: 'Rename' }));
    expect(field()).toHaveFocus();
    await user.clear(field());
    await user.type(field(), '  Planning  {Enter}');
    expect(onRename).toHaveBeenCalledWith('Planning');
    expect(screen.queryByRole('textbox')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Rename' }));
    await user.type(field(), 'x{Escape}');
    expect(screen.queryByRole('textbox')).not.toBeInTheDocument();
  });

  it('keeps the field open with the typed text when the rename fails', async () => {
    const onRename = vi.fn(async (_name: string) => Promise.reject(new Error('no')));
    const { user } = renderHeader({ onRename });
    await user.click(screen.getByRole('button', { name: 'Rename' }));
    await user.clear(field());
    await user.type(field(), 'New{Enter}');
    expect(onRename).toHaveBeenCalledExactlyOnceWith('New');
    expect(field()).toHaveValue('New');
    expect(screen.getByRole('button', { name: 'Save name' })).toBeEnabled();
  });

  it('has no rename button without onRename', () => {
    renderHeader({ onRename: undefined });
    expect(screen.queryByRole('button', { name: 'Rename' })).not.toBeInTheDocument();
  });
});

describe('AudioPlayerCard', () => {
  function renderPlayer(props: Partial<AudioPlayerCardProps> = {}) {
    const handlers = { onPlayPause: vi.fn(), onSkipForward: vi.fn(), onSkipBackward: vi.fn(), onSpeedChange: vi.fn(), onSeek: vi.fn() };
    render(<AudioPlayerCard isPlaying={false} currentPosition={0} totalDuration={0} playbackSpeed={1} formatTime={formatPlaybackTime} isDeletingAudio={false} {...handlers} {...props} />);
    return handlers;
  }
  const slider = () => screen.getByRole('slider', { name: 'Seek' });

  it('at total 0: a 0-to-0 slider, no fill, 0:00 twice, and no delete button', () => {
    renderPlayer({ currentPosition: 4 });
    expect(slider()).toHaveAttribute('max', '0');
    expect(slider()).toHaveAttribute('data-played', '0');
    expect(screen.getByTestId('total')).toHaveTextContent('0:00');
    expect(screen.queryByRole('button', { name: 'Delete audio file' })).not.toBeInTheDocument();
  });

  it('past the end: the slider at its end, fully filled', () => {
    renderPlayer({ currentPosition: 90, totalDuration: 60 });
    expect(slider()).toHaveValue('60');
    expect(slider()).toHaveAttribute('data-played', '100');
  });

  it('reads its value as times and moves by seconds on the keys, within the recording', async () => {
    const handlers = renderPlayer({ currentPosition: 12, totalDuration: 600 });
    expect(slider()).toHaveAttribute('aria-valuetext', '0:12 of 10:00');
    const user = userEvent.setup();
    slider().focus();
    for (const [key, to] of [
      ['{ArrowRight}', 17],
      ['{ArrowUp}', 17],
      ['{ArrowLeft}', 7],
      ['{ArrowDown}', 7],
      ['{PageUp}', 42],
      ['{PageDown}', 0],
      ['{End}', 600],
      ['{Home}', 0],
    ] as const) {
      handlers.onSeek.mockClear();
      await user.keyboard(key);
      expect(handlers.onSeek, key).toHaveBeenCalledExactlyOnceWith(to);
    }
  });

  it('reports seeks, speeds and the transport', async () => {
    const onDeleteAudio = vi.fn();
    const handlers = renderPlayer({ totalDuration: 60, playbackSpeed: 1.5, onDeleteAudio });
    fireEvent.change(slider(), { target: { value: '12.3' } });
    expect(handlers.onSeek).toHaveBeenCalledWith(12.3);
    expect(screen.getAllByRole('button', { pressed: false }).map((b) => b.textContent)).toEqual(['0.5x', '0.75x', '1x', '1.25x', '2x']);
    expect(screen.getByRole('button', { pressed: true })).toHaveTextContent('1.5x');
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: '0.75x' }));
    await user.click(screen.getByRole('button', { name: 'Back 10s' }));
    await user.click(screen.getByRole('button', { name: 'Play' }));
    await user.click(screen.getByRole('button', { name: 'Delete audio file' }));
    expect(handlers.onSpeedChange).toHaveBeenCalledWith(0.75);
    expect(handlers.onSkipBackward).toHaveBeenCalledOnce();
    expect(handlers.onPlayPause).toHaveBeenCalledOnce();
    expect(onDeleteAudio).toHaveBeenCalledOnce();
  });
});

describe('TranscriptCard', () => {
  const segments: TranscriptEntry[] = [
    { text: 'Hello there', speaker: 'A', start: 1.5, end: 4 },
    { text: 'Hi', speaker: 'B', start: 4, end: 6 },
    { text: 'No start', speaker: 'A' },
  ];
  function renderCard(props: Partial<TranscriptCardProps> = {}) {
    const onSeek = vi.fn();
    const view = render(
      <TranscriptCard segments={segments} title="Refined Transcript" hideSpeaker={false} currentPosition={0} formatTime={formatPlaybackTime}
        onSeek={onSeek} speakers={['A', 'B']} savingSpeakers={false} {...props} />,
    );
    return { onSeek, view, user: userEvent.setup() };
  }

  it('seeks from a timestamp to the exact start; an entry without start does nothing', async () => {
    const { onSeek, user } = renderCard();
    await user.click(screen.getByRole('button', { name: /View Full Transcript/ }));
    await user.click(screen.getByRole('button', { name: '0:01' }));
    expect(onSeek).toHaveBeenCalledWith(1.5);
    await user.click(screen.getByRole('button', { name: '0:00' }));
    expect(onSeek).toHaveBeenCalledTimes(1);
  });

  it('moves the dot with the position; an entry without end keeps it to the end', async () => {
    const { view, user } = renderCard();
    await user.click(screen.getByRole('button', { name: /View Full Transcript/ }));
    const dots = () => screen.queryAllByTestId('active-dot').map((dot) => dot.parentElement?.textContent);
    expect(dots()).toEqual(['0:00A']);
    const props = { segments, title: 'T', hideSpeaker: false, formatTime: formatPlaybackTime, onSeek: vi.fn(), speakers: [], savingSpeakers: false };
    view.rerender(<TranscriptCard {...props} currentPosition={2} />);
    expect(dots()).toEqual(['0:01A', '0:00A']);
    view.rerender(<TranscriptCard {...props} currentPosition={500} />);
    expect(dots()).toEqual(['0:00A']);
  });

  it('re-renders on a position update only the rows whose dot changes', async () => {
    const formatTime = vi.fn(formatPlaybackTime);
    const props = { segments, title: 'T', hideSpeaker: false, formatTime, onSeek: vi.fn(), speakers: [], savingSpeakers: false };
    const view = render(<TranscriptCard {...props} currentPosition={2} />);
    await userEvent.setup().click(screen.getByRole('button', { name: /View Full Transcript/ }));
    formatTime.mockClear();
    view.rerender(<TranscriptCard {...props} currentPosition={2.5} />);
    expect(formatTime).not.toHaveBeenCalled();
    view.rerender(<TranscriptCard {...props} currentPosition={5} />);
    expect(formatTime).toHaveBeenCalledTimes(2);
  });

  it('draws only the rows near the view of a long transcript; seeks and the dot work where it scrolls to', async () => {
    const long: TranscriptEntry[] = Array.from({ length: 2000 }, (_, i) => ({
      text: `Entry ${i}`, speaker: i % 2 ? 'B' : 'A', start: i * 10 + 0.25, end: (i + 1) * 10 + 0.25,
    }));
    const { onSeek, view, user } = renderCard({ segments: long });
    await user.click(screen.getByRole('button', { name: /View Full Transcript/ }));
    const dialog = screen.getByRole('dialog');
    const drawn = () => within(dialog).queryAllByText(/^Entry \d+$/).map((row) => Number(row.textContent!.slice(6)));
    expect(drawn().length).toBeGreaterThan(5);
    expect(drawn().length).toBeLessThan(100);
    expect(drawn()[0]).toBe(0);

    // Half-way down: the rows there are drawn, the first ones are not.
    const scroller = dialog.querySelector<HTMLElement>('.overflow-y-auto')!;
    const list = scroller.firstElementChild as HTMLElement;
    const total = parseFloat(list.style.height);
    list.getBoundingClientRect = () => ({ top: -total / 2 }) as DOMRect;
    await act(async () => {
      fireEvent.scroll(scroller);
      await new Promise((resolve) => requestAnimationFrame(resolve));
    });
    expect(drawn()).not.toContain(0);
    expect(drawn()).toContain(1000);
    await user.click(within(screen.getByText('Entry 1000').parentElement!).getByRole('button', { name: formatPlaybackTime(10000) }));
    expect(onSeek).toHaveBeenCalledWith(10000.25);
    view.rerender(
      <TranscriptCard segments={long} title="T" hideSpeaker={false} currentPosition={10005} formatTime={formatPlaybackTime}
        onSeek={onSeek} speakers={['A', 'B']} savingSpeakers={false} />,
    );
    expect(screen.getAllByTestId('active-dot')).toHaveLength(1);
    expect(screen.getByTestId('active-dot').closest('[data-index]')).toHaveTextContent('Entry 1000');
  });

  it('with hideSpeaker: bracketed stamps, no labels, no More', async () => {
    const { user } = renderCard({ hideSpeaker: true, onRenameSpeakers: vi.fn() });
    expect(screen.queryByRole('button', { name: 'More' })).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: /View Full Transcript/ }));
    expect(screen.getByRole('button', { name: '[0:01]' })).toBeInTheDocument();
    expect(screen.queryByTestId('active-dot')).not.toBeInTheDocument();
  });

  it('copies with a 2 s check mark', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    renderCard();
    // After the render: user-event puts a clipboard of its own in place.
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copy transcript' })));
    expect(writeText).toHaveBeenCalledWith('A: Hello there\n\nB: Hi\n\nA: No start');
    expect(screen.getByTestId('copied')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(2000));
    expect(screen.queryByTestId('copied')).not.toBeInTheDocument();
    vi.useRealTimers();
  });

  it('without segments: the empty line, no copy, no full view', () => {
    renderCard({ segments: [] });
    expect(screen.getByText('No transcript generated for this recording')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Copy transcript' })).not.toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /View Full Transcript/ })).not.toBeInTheDocument();
  });

  it('opens the speaker editor from More and keeps it open when the rename fails', async () => {
    const onRenameSpeakers = vi.fn(async () => Promise.reject(new Error('no')));
    const { user } = renderCard({ onRenameSpeakers });
    await user.click(screen.getByRole('button', { name: 'More' }));
    await user.click(screen.getByRole('menuitem', { name: 'Edit Speakers' }));
    const fields = screen.getAllByRole('textbox');
    await user.clear(fields[0]);
    await user.type(fields[0], 'Ada');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(onRenameSpeakers).toHaveBeenCalledWith({ A: 'Ada' });
    expect(screen.getAllByRole('textbox')[0]).toHaveValue('Ada');
  });

  it('its More menu closes on Escape onto its button, and the editor it opened hands the focus back there', async () => {
    const { user } = renderCard({ onRenameSpeakers: vi.fn(async () => {}) });
    const more = screen.getByRole('button', { name: 'More' });
    await user.click(more);
    expect(screen.getByRole('menuitem', { name: 'Edit Speakers' })).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
    expect(more).toHaveFocus();
    await user.keyboard('{Enter}{Enter}');
    expect(screen.getByRole('dialog')).toContainElement(document.activeElement as HTMLElement);
    await user.keyboard('{Escape}');
    expect(more).toHaveFocus();
  });

  it('shows the refine button with a spinner while refining', () => {
    renderCard({ refineButton: { label: 'Refining...', isRefining: true, onPress: vi.fn() } });
    expect(screen.getByRole('button', { name: 'Refining...' })).toBeDisabled();
  });
});
