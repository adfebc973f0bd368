// Sharing a 2-hour local recording in the real program: peak web-process memory while its audio
// is uploaded with upload-and-share, as a multiple of the WAV's size, against reading the same
// file once as one base64 answer of the bridge (what a whole-file read would hold).
// BENCH_AUDIO_SECONDS (default 7200).
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { inPage, repoRoot } from '../../tests/e2e/harness/program.mjs';
import { By, until } from '../../tests/e2e/harness/recording.mjs';
import { startService } from '../../tests/e2e/harness/service.mjs';
import { registerLocal, signedInProgram } from '../harness/localTake.mjs';
import { measured, webProcess } from '../harness/webProcess.mjs';

const buildDir = path.resolve(repoRoot, process.env.BUILD_DIR ?? 'build');
const AUDIO_SECONDS = Number(process.env.BENCH_AUDIO_SECONDS ?? 7200);
const TRANSCRIPT = { segments: [{ text: 'A long meeting.', start: 0, end: 2 }], summary: null, action_items: null };

const ONE_ANSWER = `(call) => call('fs.read_file', { path: PATH }).then((text) => text.length)`;

async function share(service, way) {
  const { account, program } = await signedInProgram(service);
  try {
    const { driver, home } = program;
    const take = await registerLocal(account, home, { audioSeconds: AUDIO_SECONDS, transcript: TRANSCRIPT, title: 'Long take' });
    const pid = await webProcess(home);
    let run;
    if (way === 'share') {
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
  const oneAnswer = await share(service, 'one-answer');
  const mb = (bytes) => (bytes / 1e6).toFixed(0);
  console.log(`sharing a ${AUDIO_SECONDS} s local recording (${mb(shared.wavBytes)} MB WAV) with upload-and-share`);
  console.log(`  upload from file pieces:      ${shared.ms} ms, web process +${mb(shared.growth)} MB = ${(shared.growth / shared.wavBytes).toFixed(2)} x the WAV`);
  console.log(`  one base64 answer (reference): ${oneAnswer.ms} ms, web process +${mb(oneAnswer.growth)} MB = ${(oneAnswer.growth / oneAnswer.wavBytes).toFixed(2)} x the WAV`);
  console.log(`  ratio pieces / one answer:     memory ${(shared.growth / oneAnswer.growth).toFixed(2)}`);
  await writeFile(path.join(buildDir, 'bench-sharing.json'), JSON.stringify({ shared, oneAnswer }, null, 2));
} finally {
  await service.close();
}
