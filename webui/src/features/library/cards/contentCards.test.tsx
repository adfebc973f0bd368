import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { ActionItemsCard, type ActionItemsCardProps } from './ActionItemsCard';
import {
  actionItemsCopyText,
  actionItemsNoneFound,
  canRegenerateActionItems,
  canRegenerateSummary,
  isNonEnglishLanguage,
  meaningfulActionItems,
  meaningfulSummary,
  stripMarkdown,
  summaryPreview,
} from './contentFilters';
import { MiniMarkdown, renderBold } from './MiniMarkdown';
import { SummaryCard, type SummaryCardProps } from './SummaryCard';

describe('meaningfulSummary', () => {
  it.each([
    [42, null],
    ['  \n ', null],
    ['No summary found', null],
    ['NO SUMMARY FOUND for this one, sorry', null],
    ['no content available', null],
    ['No action items generated.', null],
    ['N/A.', null],
    ['n/a', null],
    ['none', null],
    ['--', null],
    ['## -- | ##', null],
    ['**', null],
    ['  Nothing notable was discussed. ', 'Nothing notable was discussed.'],
    ['None of the budget was spent.', 'None of the budget was spent.'],
  ])('%j gives %j', (value, expected) => {
    expect(meaningfulSummary(value)).toBe(expected);
  });
});

describe('meaningfulActionItems', () => {
  it.each([
    [[' Send notes ', 7, '', '  ', null, 'none'], [' Send notes ', 'none']],
    [[], null],
    [['', ' '], null],
    ['Send notes', null],
    [undefined, null],
  ])('%j gives %j', (value, expected) => {
    expect(meaningfulActionItems(value)).toEqual(expected);
  });
});

it.each([
  [{ isBusy: false, summary: 'N/A' }, true],
  [{ isBusy: true, summary: null }, false],
  [{ isBusy: false, summary: 'Real summary' }, false],
])('canRegenerateSummary(%j) is %j', (input, expected) => {
  expect(canRegenerateSummary(input)).toBe(expected);
});

it.each([
  [{ isBusy: false, noneFound: false, actionItems: [' '] }, true],
  [{ isBusy: false, noneFound: true, actionItems: [] }, false],
  [{ isBusy: true, noneFound: false, actionItems: [] }, false],
  [{ isBusy: false, noneFound: false, actionItems: ['a'] }, false],
])('canRegenerateActionItems(%j) is %j', (input, expected) => {
  expect(canRegenerateActionItems(input)).toBe(expected);
});

it.each([
  [{ actionItems: [], summary: 'We met.' }, true],
  [{ actionItems: ['x'], summary: 'We met.' }, false],
  [{ actionItems: [], summary: 'No summary found' }, false],
])('actionItemsNoneFound(%j) is %j', (input, expected) => {
  expect(actionItemsNoneFound(input)).toBe(expected);
});

it.each([
  ['English', false],
  [' en ', false],
  ['', false],
  [null, false],
  ['spanish', true],
  ['es', true],
])('isNonEnglishLanguage(%j) is %j', (value, expected) => {
  expect(isNonEnglishLanguage(value)).toBe(expected);
});

describe('texts', () => {
  it.each([
    ['strips every markup character', () => stripMarkdown('  # **Plan** `a` > _b_ ~c~ '), 'Plan a  b c'],
    ['keeps a 150-character preview whole', () => summaryPreview('**' + 'a'.repeat(150) + '**'), 'a'.repeat(150)],
    ['cuts a 151-character preview to 150 trimmed', () => summaryPreview('a'.repeat(149) + ' b'), 'a'.repeat(149) + '...'],
    ['gives an empty preview of nothing', () => summaryPreview(null), ''],
    ['numbers the copied action items', () => actionItemsCopyText(['Send **notes**', 'Book room']), '1. Send notes\n2. Book room'],
  ])('%s', (_case, make, expected) => {
    expect(make()).toBe(expected);
  });
});

describe('renderBold and MiniMarkdown', () => {
  const html = (node: React.ReactNode) => {
    const { container, unmount } = render(<p>{node}</p>);
    const out = container.firstElementChild!.innerHTML;
    unmount();
    return out;
  };

  it.each([
    ['two bold runs between plain words', 'a **b** c **d**', 'a <strong>b</strong> c <strong>d</strong>'],
    ['an empty pair stays as typed', 'a **** b', 'a **** b'],
    ['a run holding an asterisk stays, unless it is the whole piece', '**a*b**', '<strong>a*b</strong>'],
    ['a lone pair stays', '**', '**'],
  ])('renderBold: %s', (_case, line, expected) => {
    expect(html(renderBold(line))).toBe(expected);
  });

  it('renders the few markdown forms as elements and nothing else', () => {
    const text = ['# Goals', '## Goals', '### Owner **Ana**', '#### Deep', '-dash', '* item **now**', '', '   ', 'plain'].join('\n');
    const { container } = render(<MiniMarkdown text={text} className="outer" />);
    const paragraphs = [...container.querySelectorAll('.outer > p')];
    expect(paragraphs.map((p) => p.textContent)).toEqual(['Goals', 'Goals', 'Owner Ana', '#### Deep', '-dash', '• item now', 'plain']);
    expect(paragraphs[0].className).toBe(paragraphs[1].className);
    expect(paragraphs[0]).toHaveClass('uppercase');
    expect(paragraphs[2]).toHaveClass('font-bold');
    expect(paragraphs[2].className).not.toContain('uppercase');
    expect(paragraphs[3].className).toBe(paragraphs[4].className);
    expect(paragraphs[5].querySelector('strong')).toHaveTextContent('now');
  });

  it('shows markup from the service as text, never as HTML', () => {
    const { container } = render(<MiniMarkdown text={'<script>alert(1)</script>\n<img src=x onerror=alert(1)>'} />);
    expect(container.querySelector('script, img')).toBeNull();
    expect(container).toHaveTextContent('<script>alert(1)</script>');
  });
});

const summaryProps = (props: Partial<SummaryCardProps> = {}): SummaryCardProps => ({
  isSummarizing: false,
  summary: null,
  onRegenerate: vi.fn(),
  canRegenerate: true,
  canTranslate: false,
  isTranslating: false,
  showingTranslation: false,
  onTranslate: vi.fn(),
  ...props,
});

const itemsProps = (props: Partial<ActionItemsCardProps> = {}): ActionItemsCardProps => ({
  isGenerating: false,
  actionItems: null,
  canRegenerate: true,
  onRegenerate: vi.fn(),
  noneFound: false,
  canTranslate: false,
  isTranslating: false,
  showingTranslation: false,
  onTranslate: vi.fn(),
  ...props,
});

describe('SummaryCard', () => {
  it('shows the spinner line and no regenerate button while summarizing, whatever canRegenerate says', () => {
    render(<SummaryCard {...summaryProps({ isSummarizing: true, canRegenerate: true })} />);
    expect(screen.getByText('Generating summary...')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Regenerate Summary' })).not.toBeInTheDocument();
  });

  it('offers the regenerate button in the empty state only when asked', async () => {
    const onRegenerate = vi.fn();
    const { rerender } = render(<SummaryCard {...summaryProps({ onRegenerate })} />);
    expect(screen.getByText('No summary generated for this recording')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Regenerate Summary' }));
    expect(onRegenerate).toHaveBeenCalledOnce();
    rerender(<SummaryCard {...summaryProps({ canRegenerate: false })} />);
    expect(screen.queryByRole('button', { name: 'Regenerate Summary' })).not.toBeInTheDocument();
  });

  it('copies the stripped summary and shows the check for 2 s', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
      render(<SummaryCard {...summaryProps({ summary: '## Plan\n**Ship** it' })} />);
      await user.click(screen.getByRole('button', { name: 'Copy summary' }));
      expect(await navigator.clipboard.readText()).toBe('Plan\nShip it');
      expect(screen.getByTestId('copied')).toBeInTheDocument();
      await act(() => vi.advanceTimersByTimeAsync(2000));
      expect(screen.queryByTestId('copied')).not.toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps the full view open across a language without text, and switches its text in place', async () => {
    const user = userEvent.setup();
    const props = summaryProps({ summary: '# Resumen\nHola', canTranslate: true });
    const { rerender } = render(<SummaryCard {...props} />);
    await user.click(screen.getByRole('button', { name: /View Full Summary/ }));
    expect(screen.getByRole('dialog', { name: 'Summary' })).toHaveTextContent('Resumen');
    rerender(<SummaryCard {...props} summary={null} showingTranslation />);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    rerender(<SummaryCard {...props} summary={'Hello'} showingTranslation />);
    const dialog = screen.getByRole('dialog', { name: 'Summary' });
    expect(dialog).toHaveTextContent('Hello');
    await user.click(within(dialog).getByRole('button', { name: 'Translate to English' }));
    expect(props.onTranslate).toHaveBeenCalledOnce();
    await user.click(dialog);
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    await user.click(dialog.parentElement!);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('colours the translate icon by the flag and disables it while translating', () => {
    const { rerender } = render(<SummaryCard {...summaryProps({ summary: 'Hola', canTranslate: true, showingTranslation: true })} />);
    expect(screen.getByRole('button', { name: 'Translate to English' }).querySelector('svg')).toHaveAttribute('fill', '#FF6B6B');
    rerender(<SummaryCard {...summaryProps({ summary: 'Hola', canTranslate: true, isTranslating: true })} />);
    expect(screen.getByRole('button', { name: 'Translate to English' })).toBeDisabled();
    rerender(<SummaryCard {...summaryProps({ summary: 'Hola' })} />);
    expect(screen.queryByRole('button', { name: 'Translate to English' })).not.toBeInTheDocument();
  });
});

describe('ActionItemsCard', () => {
  it.each([
    [true, 'No action items were found in this recording.'],
    [false, 'Action items have not been generated for this recording'],
  ])('with noneFound %j the empty state reads %j', (noneFound, text) => {
    render(<ActionItemsCard {...itemsProps({ noneFound })} />);
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it('previews the first item and lists every item in the full view', async () => {
    const user = userEvent.setup();
    render(<ActionItemsCard {...itemsProps({ actionItems: ['Send **notes**', 'Book room'], isGenerating: true })} />);
    expect(screen.getByRole('button', { name: /View all Action Items/ })).toHaveTextContent('Send notes');
    expect(screen.queryByText('Generating action items...')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: /View all Action Items/ }));
    const rows = within(screen.getByRole('dialog', { name: 'Action Items' })).getAllByRole('listitem');
    expect(rows.map((row) => row.textContent)).toEqual(['Send notes', 'Book room']);
    expect(rows[0].querySelector('strong')).toHaveTextContent('notes');
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Copy action items' }));
    expect(await navigator.clipboard.readText()).toBe('1. Send notes\n2. Book room');
  });
});
