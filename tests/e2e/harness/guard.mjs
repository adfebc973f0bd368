// A journey waits for the state it checks. The bound of each wait only turns a hang into a failure,
// so it sits far above what the busiest machine needs: a slow run is never failed for being slow.
export const HANG_GUARD_MS = 120_000;

// A wait's condition: nothing on the page matches `locator` (a By of css or xpath). Counted in the
// page, since an element removed while the driver makes its handle fails the driver's own look-up.
export const gone = (driver, locator) => () =>
  driver.executeScript(
    `const [using, value] = arguments;
     if (using === 'xpath') return document.evaluate(value, document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null).snapshotLength === 0;
     return document.querySelectorAll(value).length === 0;`,
    locator.using,
    locator.value,
  );
