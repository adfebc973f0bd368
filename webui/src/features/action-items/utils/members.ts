import type { OrganizationMember } from '../actionItems';

export function memberDisplayName(member: OrganizationMember): string {
  const name = typeof member.name === 'string' ? member.name.trim() : '';
  if (name) return name;
  const email = typeof member.email === 'string' ? member.email.trim() : '';
  const local = email.split('@')[0];
  return local || 'Unnamed user';
}

const byName = new Intl.Collator(undefined, { sensitivity: 'base' });

/** Ordered by display name, case and accents ignored. */
export function sortMembers(members: readonly OrganizationMember[]): OrganizationMember[] {
  return [...members].sort((a, b) => byName.compare(memberDisplayName(a), memberDisplayName(b)));
}
