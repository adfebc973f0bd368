// Sharing a 2-hour local recording in the real program: peak web-process memory while its audio
// is uploaded with upload-and-share, and while Move to Cloud sends it to a drive, as multiples of
// the WAV's size, against reading the same file once as one answer of the bridge (what a
// whole-file read would hold). BENCH_AUDIO_SECONDS (default 7200).
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { inPage, repoRoot } from '../../tests/e2e/harness/program.mjs';
import { By, until } from '../../tests/e2e/harness/recording.mjs';
import { startService } from '../../tests/e2e/harness/service.mjs';
import { recordFigure } from '../harness/figures.mjs';
import { registerLocal, signedInProgram } from '../harness/localTake.mjs';
import { measured, pssBytes, webProcess } from '../harness/webProcess.mjs';

const buildDir = path.resolve(repoRoot, process.env.BUILD_DIR ?? 'build');
const AUDIO_SECONDS = Number(process.env.BENCH_AUDIO_SECONDS ?? 7200);
const TRANSCRIPT = { segments: [{ text: 'A long meeting.', start: 0, end: 2 }], summary: null, action_items: null };

const ONE_ANSWER = `(call) => call('fs.read_file', { path: PATH }).then((bytes) => bytes.length)`;

async function share(service, way) {
  const { account, program } = await signedInProgram(service);
  try {
    const { driver, home } = program;
    const take = await registerLocal(account, home, { audioSeconds: AUDIO_SECONDS, transcript: TRANSCRIPT, title: 'Long take' });
    const pid = await webProcess(home);
    let run;
    if (way === 'move') {
      await service.control('POST', '/drives', { email: account.email, google: true });
      await driver.executeScript(`location.hash = '#/recordings/${take.id}'`);
      const move = await driver.wait(until.elementLocated(By.xpath('//button[normalize-space()="Move to Cloud"]')), 60_000);
      // The player's own read of the audio is the details screen's, not the move's: the web
      // process has settled (within 2 MB over 2 s) before the move starts.
      await driver.wait(async () => driver.executeScript("return (document.querySelector('audio')?.readyState ?? 0) >= 1"), 600_000);
      for (let last = -1, at = Date.now(); Date.now() - at < 120_000; ) {
        await new Promise((r) => setTimeout(r, 2000));
        const now = await pssBytes(pid);
        if (Math.abs(now - last) < 2e6) break;
        last = now;
      }
      run = async () => {
        await move.click();
        await driver.wait(until.elementLocated(By.css('[role="alertdialog"][aria-label="Moved to Cloud"]')), 600_000);
      };
    } else if (way === 'share') {
      await driver.executeScript("window.location.hash = '#/history'");
      const card = await driver.wait(until.elementLocated(By.xpath('//li[.//button[normalize-space()="Long take"]]')), 30_000);
      await card.findElement(By.css('button[aria-label="Share"]')).click();
      const create = await driver.wait(until.elementLocated(By.xpath('//button[normalize-space()="Create Share Link"]')), 30_000);
      await new Promise((r) => setTimeout(r, 1000));
      run = async () => {
        await create.click();
        await driver.wait(until.elementLocated(By.css('input[aria-label="Share link"]')), 600_000);
      };
    } else {
      await new Promise((r) => setTimeout(r, 1000));
      run = () =>
        inPage(driver, ONE_ANSWER.replace('PATH', JSON.stringify(take.wav))).then((answer) => {
          if (answer.error) throw new Error(answer.error);
        });
    }
    const { ms, growth } = await measured(pid, run);
    return { ms, growth, wavBytes: take.wavBytes };
  } finally {
    await program.stop();
  }
}

const service = await startService();
try {
  const shared = await share(service, 'share');
  const moved = await share(service, 'move');
  const oneAnswer = await share(service, 'one-answer');
  const mb = (bytes) => (bytes / 1e6).toFixed(0);
  console.log(`a ${AUDIO_SECONDS} s local recording (${mb(shared.wavBytes)} MB WAV), sent by its path`);
  console.log(`  upload-and-share:          ${shared.ms} ms, web process +${mb(shared.growth)} MB = ${(shared.growth / shared.wavBytes).toFixed(2)} x the WAV`);
  console.log(`  Move to Cloud:             ${moved.ms} ms, web process +${mb(moved.growth)} MB = ${(moved.growth / moved.wavBytes).toFixed(2)} x the WAV`);
  console.log(`  one answer (reference):    ${oneAnswer.ms} ms, web process +${mb(oneAnswer.growth)} MB = ${(oneAnswer.growth / oneAnswer.wavBytes).toFixed(2)} x the WAV`);
  for (const [name, run] of [['upload-and-share', shared], ['Move to Cloud', moved]]) {
    recordFigure({
      figure: `${name} of a 2-hour local take: web process growth`,
      measured: `${mb(run.growth)} MB`,
      reference: `the WAV ${mb(run.wavBytes)} MB`,
      ratio: run.growth / run.wavBytes,
      target: '<= 0.1x',
      met: run.growth / run.wavBytes <= 0.1,
    });
  }
  await writeFile(path.join(buildDir, 'bench-sharing.json'), JSON.stringify({ shared, moved, oneAnswer }, null, 2));
} finally {
  await service.close();
}
