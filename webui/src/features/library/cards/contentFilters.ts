// Whether a stored summary or list of action items is content at all: the service and older
// saves store placeholders ("N/A", "No summary found.", a lone "**") where there is none.

export const NO_CONTENT_PATTERN = /^no\s+(summary|action\s+items?|content)\s+(found|generated|available)/i;
export const PLACEHOLDER_PATTERN = /^(n\/?a|none|null|undefined|-{1,3})\.?$/i;
export const MARKUP_ONLY_PATTERN = /^[#*_>`~\-\s|:.]*$/;

export const NO_ACTION_ITEMS_TEXT = 'No action items were found in this recording.';

/** The trimmed summary, or null when it is missing, empty or a placeholder. */
export function meaningfulSummary(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  if (text === '' || NO_CONTENT_PATTERN.test(text) || PLACEHOLDER_PATTERN.test(text) || MARKUP_ONLY_PATTERN.test(text)) {
    return null;
  }
  return text;
}

/** The items that hold any text, unchanged and in order, or null when none does. */
export function meaningfulActionItems(value: unknown): string[] | null {
  if (!Array.isArray(value)) return null;
  const items = value.filter((item): item is string => typeof item === 'string' && item.trim() !== '');
  return items.length > 0 ? items : null;
}

export const hasSummary = (value: unknown) => meaningfulSummary(value) !== null;
export const hasActionItems = (value: unknown) => meaningfulActionItems(value) !== null;

export function canRegenerateSummary({ isBusy, summary }: { isBusy: boolean; summary: unknown }): boolean {
  return !isBusy && !hasSummary(summary);
}

export function canRegenerateActionItems({
  isBusy,
  noneFound,
  actionItems,
}: {
  isBusy: boolean;
  noneFound: boolean;
  actionItems: unknown;
}): boolean {
  return !isBusy && !noneFound && !hasActionItems(actionItems);
}

/** A summary exists but no action items came with it: the service found none. */
export function actionItemsNoneFound({ actionItems, summary }: { actionItems: unknown; summary: unknown }): boolean {
  return !hasActionItems(actionItems) && hasSummary(summary);
}

export function isNonEnglishLanguage(value: unknown): boolean {
  if (typeof value !== 'string') return false;
  const language = value.trim().toLowerCase();
  return language !== '' && language !== 'english' && language !== 'en';
}

export function stripMarkdown(text: string): string {
  return text.replace(/[#*_`>~]/g, '').trim();
}

const PREVIEW_LENGTH = 150;

/** The text cut at 150 characters (trimmed) with "..." when longer: a card's one-line preview. */
export function previewText(text: string): string {
  return text.length <= PREVIEW_LENGTH ? text : `${text.slice(0, PREVIEW_LENGTH).trim()}...`;
}

export function summaryPreview(summary: string | null | undefined): string {
  return summary ? previewText(stripMarkdown(summary)) : '';
}

export function actionItemsPreview(items: readonly string[]): string {
  return items.length > 0 ? stripMarkdown(items[0]) : '';
}

export function actionItemsCopyText(items: readonly string[]): string {
  return items.map((item, index) => `${index + 1}. ${stripMarkdown(item)}`).join('\n');
}
