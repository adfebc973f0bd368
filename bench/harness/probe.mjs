// Main-thread time of a page that other tasks take, measured from inside the page.
//
// A chain of 2 ms busy slices, one task each: the time between one slice's end and the next one's
// start is main-thread time that other tasks (audio messages, socket sends, store updates,
// rendering) took. Answers that time per second of wall clock.
export const PROBE = `
  const done = arguments[arguments.length - 1];
  const seconds = arguments[0];
  const channel = new MessageChannel();
  const start = performance.now();
  let lastEnd = start;
  let taken = 0;
  let slices = 0;
  channel.port1.onmessage = () => {
    const now = performance.now();
    taken += now - lastEnd;
    if (now - start >= seconds * 1000) {
      done({ msPerSecond: taken / ((now - start) / 1000), slices });
      return;
    }
    while (performance.now() - now < 2) {}
    slices++;
    lastEnd = performance.now();
    channel.port2.postMessage(0);
  };
  channel.port2.postMessage(0);
`;

// Runs the probe in the driver's current window for `seconds`: { msPerSecond, slices }.
export async function probe(driver, seconds = 10) {
  await driver.manage().setTimeouts({ script: (seconds + 20) * 1000 });
  return driver.executeAsyncScript(PROBE, seconds);
}
