import type { User } from '../session/types';

/** What an avatar without a picture shows: Home, Settings and Account agree on it. */
export function avatarInitial(user: User | null | undefined): string {
  const source = user?.email || user?.name || 'U';
  return source.charAt(0).toUpperCase();
}
