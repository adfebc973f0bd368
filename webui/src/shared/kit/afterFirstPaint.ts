/**
 * Runs `run` once the page has first painted content, or after `latestMs` should it never paint
 * (a route without a screen). Where paints cannot be observed it runs at once.
 */
export function afterFirstPaint(run: () => void, latestMs = 2000): void {
  if (typeof PerformanceObserver === 'undefined' || !PerformanceObserver.supportedEntryTypes?.includes('paint')) {
    run();
    return;
  }
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    observer.disconnect();
    run();
  };
  const observer = new PerformanceObserver((list) => {
    if (list.getEntries().some((entry) => entry.name === 'first-contentful-paint')) once();
  });
  const timer = setTimeout(once, latestMs);
  observer.observe({ type: 'paint', buffered: true });
}
