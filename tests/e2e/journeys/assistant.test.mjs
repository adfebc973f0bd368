// The assistant on a recording's page: it indexes the transcript, answers a question in
// markdown, and shows markup an answer carries as text without running it.
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { saveLog, saveScreenshot, startProgram } from '../harness/program.mjs';
import { signedInHome, startService } from '../harness/service.mjs';
import { openAssistant } from '../harness/journey.mjs';
import { HANG_GUARD_MS } from '../harness/guard.mjs';

const OWNER = 'demo@zorpavello.test';

let service;
let program;
let home;
let recordingId;

before(async () => {
  service = await startService();
  await service.control('POST', '/seed');
  const { token } = await service.control('POST', '/sessions', { email: OWNER });
  const { items } = await service.api(token, '/database/recordings?page=1&limit=10');
  recordingId = items.find((r) => r.file_name === 'Weekly planning').id;
  home = await signedInHome(service, OWNER);
  program = await startProgram({ home });
});
after(async () => {
  if (program) await saveLog(program.log, 'assistant');
  await program?.stop();
  if (home) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  await service?.close();
});

async function ask(driver, question) {
  const field = await driver.findElement(By.css('textarea[aria-label="Ask a question…"]'));
  await field.sendKeys(question);
  await driver.findElement(By.xpath('//section[@id="section-ask-tavik"]//button[normalize-space()="Send"]')).click();
}

const answers = (driver) => driver.findElements(By.css('#section-ask-tavik [role="log"] button[aria-label="Copy"]'));

test("a question about a recording is answered from its transcript, and an answer's script tag stays text", async () => {
  const { driver } = program;
  await openAssistant(driver, recordingId);
  await driver.wait(until.elementLocated(By.xpath('//p[starts-with(normalize-space(), "Ask anything about this recording")]')), HANG_GUARD_MS);
  const { entries: indexed } = await service.control('GET', '/journal?path=/api/agent/create-vector-db');
  assert.equal(indexed.length, 1);
  assert.equal(indexed[0].status, 200);

  await ask(driver, 'When does the beta ship?');
  await driver.wait(async () => (await answers(driver)).length === 1, HANG_GUARD_MS, 'the first answer');
  const { entries: chats } = await service.control('GET', '/journal?path=/api/agent/chat');
  assert.equal(chats.at(-1).body.use_rag, true);

  await service.control('POST', '/faults', {
    method: 'POST',
    path: '/agent/chat',
    status: 200,
    count: 1,
    body: { success: true, data: { answer: 'Recap: <script>window.__zvInjected = 1</script> **done**' } },
  });
  await ask(driver, 'Recap please');
  await driver.wait(async () => (await answers(driver)).length === 2, HANG_GUARD_MS, 'the injected answer');
  const shown = await driver.findElement(By.xpath('//*[@id="section-ask-tavik"]//p[contains(., "Recap:")]'));
  assert.equal(await shown.getText(), 'Recap: <script>window.__zvInjected = 1</script> done');
  assert.deepEqual(
    await driver.executeScript('return [typeof window.__zvInjected, document.querySelectorAll("#section-ask-tavik script").length]'),
    ['undefined', 0],
  );
  await driver.executeScript('document.getElementById("section-ask-tavik").scrollIntoView()');
  await saveScreenshot(driver, 'assistant-answers');
});
