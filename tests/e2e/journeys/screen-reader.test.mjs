// What a screen reader is given during a take, read over the desktop's accessibility bus as a
// reader reads it: the live transcript as a polite log of final words only, the transcript's
// notices and the pause as polite status lines.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { listenToAccessibilityEvents, liveRegions } from '../harness/access.mjs';
import { journeyFile } from '../harness/journey.mjs';
import { startRecording } from '../harness/recording.mjs';
import { createUser, poll, signedInHome } from '../harness/service.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

const { service, launch } = await journeyFile('screen-reader', {
  afterEachTest: (s) => s.control('PUT', '/stream', { drop_after_frames: null }),
});

// The words on screen: the final ones of the log, and those still being heard beside it.
const pageWords = (driver) =>
  driver.executeScript(`
    const panel = document.querySelector('[data-testid="live-transcript-panel"]');
    return {
      final: panel.querySelector('[role="log"]').textContent.trim(),
      interim: (panel.querySelector('[data-testid="interim-words"]')?.dataset.words ?? '').trim(),
      notice: panel.querySelector('[role="status"]').textContent.trim(),
    };
  `);

test('the live transcript is a polite log of its final words only; notices and a pause are polite status lines', async () => {
  const account = await createUser(service);
  const program = await launch({ home: await signedInHome(service, account.email) });
  const { driver } = program;
  const listener = await listenToAccessibilityEvents(program.env);
  await startRecording(driver);

  // A moment with final words and words still being heard on screen, with no final word coming
  // between the reading of the page and the reading of the tree.
  let sample;
  await poll(
    async () => {
      const before = await pageWords(driver);
      if (before.final === '' || before.interim === '') return false;
      const tree = await liveRegions(program.env);
      assert.equal(tree.error, undefined, tree.error);
      const after = await pageWords(driver);
      if (after.final !== before.final || after.interim !== before.interim) return false;
      sample = { ...before, tree };
      return true;
    },
    HANG_GUARD_MS,
    'final words and words still being heard on screen at once',
  );
  const logs = sample.tree.regions.filter((region) => region.role === 'log');
  assert.equal(logs.length, 1, JSON.stringify(sample.tree.regions));
  const [log] = logs;
  assert.equal(log.name, 'Live Transcript');
  assert.equal(log.attributes.live, 'polite');
  assert.match(log.attributes.relevant, /additions/);
  assert.equal(log.text.replace(/\s+/g, ' '), sample.final);
  // The words still being heard are not read out, nor anywhere a reader comes across them.
  assert.ok(
    !sample.tree.texts.some((text) => text.includes(sample.interim)),
    `"${sample.interim}" is given to the reader: ${JSON.stringify(sample.tree.texts)}`,
  );

  // A reader is told of the final words as they come, not only when it walks the tree: each piece
  // added to the log reaches the bus as an event of the polite log, and nothing else of it does.
  const heard = () =>
    listener.events
      .filter((event) => event.role === 'log' && event.name === 'Live Transcript' && event.type === 'object:children-changed:add')
      .map((event) => event.text);
  let pieces = [];
  await poll(
    async () => {
      pieces = await driver.executeScript(
        'return [...document.querySelectorAll(\'[data-testid="live-transcript-panel"] [role="log"] > *\')].map((p) => p.textContent.trim())',
      );
      return pieces.length >= 3 && JSON.stringify(heard()) === JSON.stringify(pieces);
    },
    HANG_GUARD_MS,
    'the final words of the take as events of the log on the accessibility bus',
  ).catch(() => assert.fail(`on screen: ${JSON.stringify(pieces)}; heard: ${JSON.stringify(heard())}`));
  const events = listener.events.filter((event) => event.role === 'log' && event.name === 'Live Transcript');
  assert.ok(events.every((event) => event.attributes['container-live'] === 'polite'), JSON.stringify(events));
  await listener.stop();

  // The connection drops: its notice comes to a polite status line of the panel.
  await service.control('PUT', '/stream', { drop_after_frames: 1 });
  await driver.wait(async () => (await pageWords(driver)).notice !== '', HANG_GUARD_MS, 'a transcript notice');
  const { notice } = await pageWords(driver);
  let regions = [];
  await poll(
    async () => (regions = (await liveRegions(program.env)).regions).some((region) => region.text === notice),
    HANG_GUARD_MS,
    `the notice "${notice}" in a live region`,
  );
  const status = regions.find((region) => region.text === notice);
  assert.equal(status.role, 'status bar', JSON.stringify(status));
  assert.equal(status.attributes.live, 'polite');

  // A pause is said too.
  await driver.findElement(By.css('button[aria-label="Pause"]')).click();
  await driver.wait(until.elementLocated(By.css('button[aria-label="Resume"]')), HANG_GUARD_MS);
  await poll(
    async () => (regions = (await liveRegions(program.env)).regions).some((region) => region.text === 'Recording paused'),
    HANG_GUARD_MS,
    'the pause in a live region',
  );
  assert.equal(regions.find((region) => region.text === 'Recording paused').attributes.live, 'polite');
});
