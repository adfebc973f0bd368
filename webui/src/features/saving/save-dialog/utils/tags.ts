import { DEFAULT_TAGS } from '../../../library/records/records';

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** The defaults in their order, then every chosen tag that is none of them. */
export function tagChips(selected: readonly string[]): string[] {
  return [...DEFAULT_TAGS, ...selected.filter((tag) => !DEFAULT_TAGS.some((chip) => same(chip, tag)))];
}

export function isTagSelected(selected: readonly string[], chip: string): boolean {
  return selected.some((tag) => same(tag, chip));
}

export function toggleTag(selected: readonly string[], chip: string): string[] {
  if (isTagSelected(selected, chip)) return selected.filter((tag) => !same(tag, chip));
  return [...selected, chip];
}

export type CustomTagResult = { kind: 'empty' } | { kind: 'duplicate'; tag: string } | { kind: 'added'; tags: string[] };

/** Only the chosen tags count as duplicates; a default chip that is not chosen may be added as typed. */
export function addCustomTag(selected: readonly string[], input: string): CustomTagResult {
  const tag = input.trim();
  if (tag === '') return { kind: 'empty' };
  if (isTagSelected(selected, tag)) return { kind: 'duplicate', tag };
  return { kind: 'added', tags: [...selected, tag] };
}
