/** 65 gives 01:05, 3,725 gives 1:02:05. */
export function formatTimer(seconds: number): string {
  const t = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const hours = Math.floor(t / 3600);
  const minutes = String(Math.floor((t % 3600) / 60)).padStart(2, '0');
  const secs = String(t % 60).padStart(2, '0');
  return hours === 0 ? `${minutes}:${secs}` : `${hours}:${minutes}:${secs}`;
}
