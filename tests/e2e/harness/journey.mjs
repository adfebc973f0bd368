// What a journey file of several programs sets up: one stand-in service for the file, and after
// each test every program it started stopped, with its log (and, with `endScreenshots`, where it
// ended) saved under the file's `name` and the test's.
import { after, afterEach } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { saveLog, saveScreenshot, startProgram } from './program.mjs';
import { startService } from './service.mjs';
import { HANG_GUARD_MS } from './guard.mjs';

// `afterEachTest(service)` runs once the test's programs are stopped: to put the service back.
// A test that stops a program itself, keeping its home for the next, takes it out of `programs`.
export async function journeyFile(name, { endScreenshots = false, afterEachTest } = {}) {
  const service = await startService();
  const programs = [];
  afterEach(async (t) => {
    const test = `${name}-${t.name.slice(0, 30).replace(/\W+/g, '-')}`;
    for (const [i, program] of programs.entries()) {
      if (endScreenshots) await saveScreenshot(program.driver, `${test}-${i}-end`).catch(() => {});
      await saveLog(program.log, `${test}-${i}`);
    }
    for (const program of programs.splice(0)) await program.stop();
    await afterEachTest?.(service);
  });
  after(async () => {
    await service.close();
  });
  const launch = async (options) => {
    const program = await startProgram(options);
    programs.push(program);
    return program;
  };
  return { service, launch, programs };
}

// From Home to a recording's details with its assistant panel opened.
export async function openAssistant(driver, recordingId) {
  await driver.wait(until.elementLocated(By.css('button[aria-label="Start Recording"]')), HANG_GUARD_MS);
  await driver.executeScript(`window.location.hash = '#/recordings/${recordingId}'`);
  const opener = await driver.wait(
    until.elementLocated(By.xpath('//button[.//span[normalize-space()="Ask questions about this recording"]]')),
    HANG_GUARD_MS,
  );
  await driver.executeScript('arguments[0].scrollIntoView()', opener);
  await opener.click();
}
