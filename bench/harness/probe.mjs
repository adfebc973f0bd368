// Main-thread time of a page that other tasks take, measured from inside the page.
//
// A chain of 2 ms busy slices, one task each: the time between one slice's end and the next one's
// start is main-thread time that other tasks (audio messages, socket sends, store updates,
// rendering) took. Answers that time per second of wall clock.
//
// Each slice queues the next with a message to its own window, which stays in this process. A
// MessageChannel would not: WebKit carries port messages through the network process, so the
// gaps would hold that round trip (a quarter of the probe's time at idle) and grow with whatever
// else keeps that process busy, such as the audio worklet's own port, without the page's main
// thread doing any of it.
export const PROBE = `
  const done = arguments[arguments.length - 1];
  const seconds = arguments[0];
  const tag = 'zv-probe-' + Math.random();
  const start = performance.now();
  let lastEnd = start;
  let taken = 0;
  let slices = 0;
  const next = () => window.postMessage(tag, '*');
  const onMessage = (event) => {
    if (event.source !== window || event.data !== tag) return;
    event.stopImmediatePropagation();
    const now = performance.now();
    taken += now - lastEnd;
    if (now - start >= seconds * 1000) {
      window.removeEventListener('message', onMessage, true);
      done({ msPerSecond: taken / ((now - start) / 1000), slices });
      return;
    }
    while (performance.now() - now < 2) {}
    slices++;
    lastEnd = performance.now();
    next();
  };
  window.addEventListener('message', onMessage, true);
  next();
`;

// Runs the probe in the driver's current window for `seconds`: { msPerSecond, slices }.
export async function probe(driver, seconds = 10) {
  await driver.manage().setTimeouts({ script: (seconds + 20) * 1000 });
  return driver.executeAsyncScript(PROBE, seconds);
}
