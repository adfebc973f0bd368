export function syncBadgeText(count: number, syncing: boolean): string {
  const noun = count === 1 ? 'recording' : 'recordings';
  return syncing ? `Syncing ${count} ${noun}…` : `${count} ${noun} waiting to sync`;
}
