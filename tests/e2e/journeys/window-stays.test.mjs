// The window never leaves the program: an assistant answer's link, pictures and mail address, a
// script's navigation and a link dropped on the page. A listener on another loopback address,
// outside the web-request allow-list, and one at another port of the service's own host stand
// for hosts that want the meeting's text; a stand-in browser and mail client, registered as the
// desktop's handlers, note what the opener hands them.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmod, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { inPage, saveLog, saveScreenshot, startProgram, switchToWindow } from '../harness/program.mjs';
import { poll, signedInHome, startService } from '../harness/service.mjs';
import { openAssistant } from '../harness/journey.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

const OWNER = 'demo@zorpavello.test';
// All of 127.0.0.0/8 is this computer, but only 127.0.0.1 is on the allow-list.
const OUTSIDE_HOST = '127.0.0.2';

let service;
let program;
let home;
let recordingId;
let outside;
let outsideUrl;
const outsideRequests = [];
// On the service's host, but not its port: not the service either.
let sideDoor;
let sideDoorUrl;
let handed;

// The desktop's handler for web and mail addresses in this home: a script that notes each one.
async function installHandler(folder) {
  const noted = path.join(folder, 'handed-over.log');
  const script = path.join(folder, 'stand-in-handler.sh');
  await writeFile(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${noted}'\n`);
  await chmod(script, 0o755);
  const applications = path.join(folder, '.local', 'share', 'applications');
  await mkdir(applications, { recursive: true });
  const kinds = ['http', 'https', 'mailto'].map((s) => `x-scheme-handler/${s}`);
  await writeFile(
    path.join(applications, 'stand-in-handler.desktop'),
    `[Desktop Entry]\nType=Application\nName=Stand-in handler\nExec=${script} %u\nMimeType=${kinds.join(';')};\nNoDisplay=true\n`,
  );
  await mkdir(path.join(folder, '.config'), { recursive: true });
  await writeFile(
    path.join(folder, '.config', 'mimeapps.list'),
    `[Default Applications]\n${kinds.map((k) => `${k}=stand-in-handler.desktop`).join('\n')}\n`,
  );
  return async () => (await readFile(noted, 'utf8').catch(() => '')).split('\n').filter(Boolean);
}

before(async () => {
  outside = createServer((request, response) => {
    outsideRequests.push(request.url);
    response.end('');
  });
  await new Promise((resolve) => outside.listen(0, OUTSIDE_HOST, resolve));
  outsideUrl = `http://${OUTSIDE_HOST}:${outside.address().port}`;
  sideDoor = createServer((request, response) => {
    outsideRequests.push(request.url);
    response.end('');
  });
  await new Promise((resolve) => sideDoor.listen(0, '127.0.0.1', resolve));
  sideDoorUrl = `http://127.0.0.1:${sideDoor.address().port}`;
  service = await startService();
  await service.control('POST', '/seed');
  const { token } = await service.control('POST', '/sessions', { email: OWNER });
  const { items } = await service.api(token, '/database/recordings?page=1&limit=10');
  recordingId = items.find((r) => r.file_name === 'Weekly planning').id;
  home = await signedInHome(service, OWNER);
  handed = await installHandler(home);
  program = await startProgram({ home });
});
after(async () => {
  if (program) await saveLog(program.log, 'window-stays');
  await program?.stop();
  if (home) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  await service?.close();
  outside?.close();
  sideDoor?.close();
});

const xdotool = (args) =>
  new Promise((resolve, reject) => execFile('xdotool', args, { timeout: 10_000 }, (error, stdout) => (error ? reject(error) : resolve(stdout.trim()))));
const pointerTo = ([x, y]) => xdotool(['mousemove', '--sync', String(Math.round(x)), String(Math.round(y))]);

// A point of the current window's page on the screen (no window manager frames it under Xvfb).
async function onScreen(driver, script, ...args) {
  const { x, y } = await driver.manage().window().getRect();
  const [left, top] = await driver.executeScript(script, ...args);
  return [x + left, y + top];
}
const centreOf = 'const r = arguments[0].getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];';
// Near the left end: clear of the floating bar, which stands in the middle of the screen.
const leftOf = 'const r = arguments[0].getBoundingClientRect(); return [r.left + 12, r.top + r.height / 2];';

// Notes the drag events a page sees, for the steps below to wait on, and whether the page's own
// handling of a drop (which runs before this listener) kept the view from acting on it.
const watchDrag = (driver) =>
  driver.executeScript(`window.__zvDrag = new Set();
    for (const type of ['dragstart', 'dragover', 'drop', 'dragend']) window.addEventListener(type, () => window.__zvDrag.add(type), true);
    window.__zvDropPrevented = null;
    window.addEventListener('drop', (event) => { window.__zvDropPrevented = event.defaultPrevented; });`);
const sawDrag = (driver, type) => driver.executeScript('return window.__zvDrag.has(arguments[0])', type);

// Drags a link from the floating bar's page onto an element of the main window's with the real pointer: a drop
// from another page, as from a browser. The desktop's drag starts once the page has seen the
// press and a few moves, and a drop target hears of it only as the pointer moves on; each step
// waits for the page to report that.
async function dropFromFloater(driver, url, onto) {
  const main = await switchToWindow(driver, 'main');
  await watchDrag(driver);
  await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", onto);
  const target = await onScreen(driver, leftOf, onto);
  await inPage(driver, `(call) => call('window.show', { label: 'floater' })`);
  const floater = await switchToWindow(driver, 'floater');
  const link = await driver.executeScript(
    `const a = document.createElement('a');
     a.href = arguments[0];
     a.textContent = 'the plan';
     a.style.cssText = 'position: fixed; left: 0; top: 0; width: 100px; height: 40px; z-index: 9; background: white';
     document.body.append(a);
     return a;`,
    url,
  );
  await watchDrag(driver);
  const [x, y] = await onScreen(driver, centreOf, link);
  await pointerTo([x, y]);
  await xdotool(['mousedown', '1']);
  let step = 0;
  await poll(async () => (await pointerTo([x + 4 * ++step, y]), sawDrag(driver, 'dragstart')), HANG_GUARD_MS, 'the drag to start');
  await driver.switchTo().window(main);
  await poll(async () => (await pointerTo([target[0] + (++step % 2) * 3, target[1]]), sawDrag(driver, 'dragover')), HANG_GUARD_MS, 'the drag over the main window');
  await xdotool(['mouseup', '1']);
  await poll(() => sawDrag(driver, 'drop'), HANG_GUARD_MS, 'the drop on the main window');
  const prevented = await driver.executeScript('return window.__zvDropPrevented');
  await driver.switchTo().window(floater);
  await poll(() => sawDrag(driver, 'dragend'), HANG_GUARD_MS, 'the drag to end');
  await inPage(driver, `(call) => call('window.hide', { label: 'floater' })`);
  await driver.switchTo().window(main);
  return { prevented };
}

const pageAddress = (driver) => driver.executeScript('return window.location.href');

test("an answer's picture from elsewhere is never fetched, and no link, script or drop takes the window away or reloads it", async () => {
  const { driver } = program;
  await openAssistant(driver, recordingId);
  const field = await driver.wait(until.elementLocated(By.css('textarea[aria-label="Ask a question…"]')), HANG_GUARD_MS);

  await service.control('POST', '/faults', {
    method: 'POST',
    path: '/agent/chat',
    status: 200,
    count: 1,
    body: {
      success: true,
      data: {
        answer: [
          `See [the plan](${outsideUrl}/plan) and ![the chart](${outsideUrl}/pixel.png?d=We%20ship%20on%20Friday)`,
          `and ![the figures](${sideDoorUrl}/pixel.png?d=We%20ship%20on%20Friday).`,
          '',
          'Questions to ann@example.test.',
        ].join('\n'),
      },
    },
  });
  await field.sendKeys('Where is the plan?');
  await driver.findElement(By.xpath('//section[@id="section-ask-tavik"]//button[normalize-space()="Send"]')).click();
  const link = await driver.wait(until.elementLocated(By.xpath('//*[@id="section-ask-tavik"]//a[normalize-space()="the plan"]')), HANG_GUARD_MS);
  const here = await pageAddress(driver);
  // What the page holds now; a reload would lose it.
  await driver.executeScript("window.__zvKept = 'the review'");

  // Each picture is a link with its alt text; and a picture the page's own code would add is
  // refused by the policy the app's scheme sends with the page.
  await driver.findElement(By.xpath('//*[@id="section-ask-tavik"]//a[normalize-space()="the chart"]'));
  await driver.findElement(By.xpath('//*[@id="section-ask-tavik"]//a[normalize-space()="the figures"]'));
  assert.equal((await driver.findElements(By.css('#section-ask-tavik img[src*="pixel"]'))).length, 0);
  for (const source of [`${outsideUrl}/by-script.png`, `${sideDoorUrl}/by-script.png`]) {
    const violated = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       document.addEventListener('securitypolicyviolation', (e) => done(e.violatedDirective), { once: true });
       const img = new Image();
       img.src = arguments[0];
       document.body.append(img);`,
      source,
    );
    assert.match(violated, /^img-src/, source);
  }

  // A script's navigation to a web address goes to the browser, not into the window.
  await driver.executeScript(`window.location.href = ${JSON.stringify(`${outsideUrl}/by-script`)}`);
  await poll(async () => (await handed()).includes(`${outsideUrl}/by-script`), HANG_GUARD_MS, 'the script navigation at the browser');

  // A script's navigation to the app's own page is refused like any the shell did not start.
  await driver.executeScript("window.location.href = 'app://localhost/index.html'");
  await poll(async () => program.log.join('').includes('the window main did not follow a app: address'), HANG_GUARD_MS, 'the refusal in the log');

  // A link dropped outside a text field does nothing: a web address goes nowhere, the app's own
  // does not reload the page.
  const conversation = await driver.findElement(By.css('#section-ask-tavik [role="log"]'));
  for (const dropped of [`${outsideUrl}/dropped`, 'app://localhost/index.html']) {
    const { prevented } = await dropFromFloater(driver, dropped, conversation);
    assert.equal(prevented, true, dropped);
  }
  // Into a text field a drop still inserts its text.
  const { prevented } = await dropFromFloater(driver, `${outsideUrl}/typed`, field);
  assert.equal(prevented, false);
  await driver.wait(async () => (await field.getAttribute('value')).includes(`${outsideUrl}/typed`), HANG_GUARD_MS, 'the dropped text in the field');

  // The mail address reaches the mail client through the opener.
  await driver.findElement(By.xpath('//*[@id="section-ask-tavik"]//a[normalize-space()="ann@example.test"]')).click();
  await poll(async () => (await handed()).includes('mailto:ann@example.test'), HANG_GUARD_MS, 'the mail link at the mail client');

  assert.equal(await pageAddress(driver), here);
  assert.equal(await driver.executeScript('return window.__zvKept'), 'the review');
  assert.ok(!(await handed()).includes(`${outsideUrl}/dropped`));
  assert.deepEqual(outsideRequests, []);
  await saveScreenshot(driver, 'window-stays');
});
