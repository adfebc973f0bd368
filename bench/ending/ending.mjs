// The end of a long meeting: a synthetic take of BENCH_ENDING_SECONDS (default 7200) is fed to the
// real program as its microphone would give it (1,600-sample blocks through the capture's own
// worklet port, sent live to the stand-in service and kept in the take's journal), then Stop and
// Save with the dialog's defaults, until the recording's folder is settled on this computer.
// Reported beside it: `cp` of the same WAV on the same disk (median of 3), and the web process's
// peak Pss growth during Stop and Save over what it held just before Stop.
import { execFileSync } from 'node:child_process';
import { readdir, rm, stat } from 'node:fs/promises';
import path from 'node:path';
import { inPage, startProgram } from '../../tests/e2e/harness/program.mjs';
import { SAVE_DIALOG, settledFolder, startRecording } from '../../tests/e2e/harness/recording.mjs';
import { createUser, poll, signIn, startService } from '../../tests/e2e/harness/service.mjs';
import { median, recordFigure } from '../harness/figures.mjs';
import { pssBytes, webProcess } from '../harness/webProcess.mjs';

const SECONDS = Number(process.env.BENCH_ENDING_SECONDS ?? 7200);
const MiB = 1024 * 1024;
const CHUNK = 1600;

// Keeps the handler the capture sets on its worklet's port, so blocks can be given to it as the
// worklet gives them; the real (mock) microphone's blocks still arrive beside them.
const CATCH_CAPTURE = `async () => {
  const own = Object.getOwnPropertyDescriptor(MessagePort.prototype, 'onmessage');
  Object.defineProperty(MessagePort.prototype, 'onmessage', {
    configurable: true,
    get() { return own.get.call(this); },
    set(handler) { if (handler) window.__benchCapture = handler; own.set.call(this, handler); },
  });
}`;

// `seconds` of a quiet 220 Hz tone, a block at a time, yielding to the page between batches so its
// timers (the journal's flush, the level strip) and the socket keep running.
const feed = (seconds) => `async () => {
  const handler = window.__benchCapture;
  if (!handler) throw new Error('the capture has no port handler');
  const blocks = ${seconds} * 10;
  for (let b = 0; b < blocks; b++) {
    const block = new Float32Array(${CHUNK});
    for (let i = 0; i < ${CHUNK}; i++) block[i] = 0.006 * Math.sin((2 * Math.PI * 220 * (b * ${CHUNK} + i)) / 16000);
    handler({ data: block });
    if (b % 600 === 599) await new Promise((r) => setTimeout(r, 0));
  }
}`;

// Stop pressed to the review's first frame on screen, timed in the page, so the driver's polling
// adds nothing; then Save pressed, answering when (on this computer's clock) it was pressed, after
// which the folder is watched from here.
const STOP_TO_REVIEW = `async () => {
  const shown = () => document.querySelector(${JSON.stringify(SAVE_DIALOG.value)}) !== null;
  const t0 = performance.now();
  document.querySelector('button[aria-label="Stop"]').click();
  await new Promise((resolve) => {
    const watch = new MutationObserver(() => shown() && (watch.disconnect(), resolve()));
    watch.observe(document.body, { childList: true, subtree: true });
    if (shown()) resolve();
  });
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  return performance.now() - t0;
}`;
const PRESS_SAVE = `async () => {
  const save = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Save Recording');
  if (!save) throw new Error('no Save Recording button');
  const at = Date.now();
  save.click();
  return at;
}`;

async function inPageMs(driver, script) {
  const answer = await inPage(driver, script);
  if (answer.error) throw new Error(answer.error);
  return answer.ok;
}

// The web process's Pss every 20 ms while `work` runs; `work` marks where Stop's part ends with
// its time (to the review) and answers the time of the rest. Answers each part's time and peak
// growth over the size just before Stop.
async function sampled(pid, work) {
  const before = await pssBytes(pid);
  const peaks = [before];
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      const now = await pssBytes(pid).catch(() => before);
      peaks[peaks.length - 1] = Math.max(peaks[peaks.length - 1], now);
      await new Promise((r) => setTimeout(r, 20));
    }
  })();
  let stopMs = 0;
  let saveMs = 0;
  try {
    saveMs = await work((ms) => {
      stopMs = ms;
      peaks.push(before);
    });
    peaks[peaks.length - 1] = Math.max(peaks[peaks.length - 1], await pssBytes(pid));
  } finally {
    sampling = false;
    await sampler;
  }
  return {
    ms: stopMs + saveMs,
    stopMs,
    growth: Math.max(...peaks) - before,
    stopGrowth: peaks[0] - before,
  };
}

// What a pass would pay to read its audio from take.pcm by range instead of holding it: the
// median of 5 reads through the bridge (open, seek, read, close) of an on-device live pass's
// 15 s and of a stop-time piece's 300 s, from the middle of the take (which is longer than both).
async function sliceReads(driver, pcm) {
  const answer = await inPage(
    driver,
    `async (call) => {
      const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
      const out = {};
      for (const seconds of [15, 300]) {
        const times = [];
        for (let i = 0; i < 5; i++) {
          const t0 = performance.now();
          const rid = await call('fs.open', { path: ${JSON.stringify(pcm)}, options: { read: true } });
          await call('fs.seek', { rid, offset: Math.max(0, Math.floor((${SECONDS} - seconds) / 2)) * 32000, whence: 0 });
          const bytes = await call('fs.read', { rid, len: seconds * 32000 });
          await call('resources.close', { rid });
          if (bytes.length !== seconds * 32000) throw new Error('short read: ' + bytes.length);
          times.push(performance.now() - t0);
        }
        out[seconds] = median(times);
      }
      return out;
    }`,
  );
  if (answer.error) throw new Error(answer.error);
  return answer.ok;
}

async function takeFolder(home, account) {
  const root = path.join(home, 'Downloads', 'Zorpavello', String(account.user.id));
  const [id] = await readdir(root);
  return path.join(root, id);
}

const size = (file) => stat(file).then((s) => s.size, () => 0);

async function endOfATake(service) {
  const account = await createUser(service);
  const program = await startProgram();
  try {
    const { driver } = program;
    await signIn(driver, service, account.email);
    await driver.manage().setTimeouts({ script: 1_800_000 });
    const caught = await inPage(driver, CATCH_CAPTURE);
    if (caught.error) throw new Error(caught.error);
    await startRecording(driver);
    const fed = await inPage(driver, feed(SECONDS));
    if (fed.error) throw new Error(fed.error);
    const folder = await takeFolder(program.home, account);
    const pcmBytes = SECONDS * 32_000;
    // The journal has caught up (it writes every 5 s) and the service has every frame sent.
    await poll(async () => (await size(path.join(folder, 'take.pcm'))) >= pcmBytes, 600_000, 'the journal to hold the take');
    await poll(
      async () => {
        const stream = (await service.control('GET', '/streams')).streams.at(-1);
        return stream && stream.frames >= SECONDS * 10;
      },
      600_000,
      'the service to have the take',
    );
    const reads = await sliceReads(driver, path.join(folder, 'take.pcm'));
    const pid = await webProcess(program.home);
    const ending = await sampled(pid, async (mark) => {
      mark(await inPageMs(driver, STOP_TO_REVIEW));
      // From the press in the page: the driver's delivering it is not the program's time.
      const pressedAt = await inPageMs(driver, PRESS_SAVE);
      await settledFolder(folder, () => true, { timeoutMs: 600_000, intervalMs: 10 });
      return Date.now() - pressedAt;
    });
    const wav = path.join(folder, 'recording.wav');
    const wavBytes = await size(wav);
    if (wavBytes < 44 + pcmBytes) throw new Error(`the saved recording holds ${wavBytes} bytes, less than the take`);
    const copies = [];
    for (let i = 0; i < 3; i++) {
      const copy = path.join(folder, `copy-${i}.wav`);
      const t0 = process.hrtime.bigint();
      execFileSync('cp', [wav, copy]);
      copies.push(Number(process.hrtime.bigint() - t0) / 1e6);
      await rm(copy);
    }
    return { ...ending, reads, cp: median(copies), pcmBytes: wavBytes - 44 };
  } finally {
    await program.stop();
  }
}

const service = await startService();
try {
  const r = await endOfATake(service);
  const minutes = `${Math.round(SECONDS / 60)}-minute take`;
  const timeRatio = r.ms / r.cp;
  const growthRatio = r.growth / r.pcmBytes;
  console.log(
    `[ending] ${minutes}: Stop to saved ${(r.ms / 1000).toFixed(2)} s (to the review ${(r.stopMs / 1000).toFixed(2)} s, ` +
      `Save pressed to saved ${((r.ms - r.stopMs) / 1000).toFixed(2)} s); ` +
      `cp of its WAV ${(r.cp / 1000).toFixed(2)} s (${timeRatio.toFixed(2)}x)`,
  );
  console.log(
    `[ending] web process Pss peak growth during Stop and Save: ${(r.growth / MiB).toFixed(1)} MiB, ` +
      `${growthRatio.toFixed(2)}x the take's ${(r.pcmBytes / MiB).toFixed(1)} MiB of PCM (to the review ${(r.stopGrowth / MiB).toFixed(1)} MiB)`,
  );
  console.log(
    `[ending] a slice of take.pcm read by range through the bridge: 15 s in ${r.reads[15].toFixed(1)} ms, ` +
      `300 s in ${r.reads[300].toFixed(1)} ms; held in the page instead, the take's audio is ${(r.pcmBytes / MiB).toFixed(0)} MiB`,
  );
  console.log(
    recordFigure({
      figure: `end of a ${minutes}: Stop to saved`,
      measured: `${(r.ms / 1000).toFixed(2)} s`,
      reference: `cp of its WAV ${(r.cp / 1000).toFixed(2)} s`,
      ratio: timeRatio,
      target: '<= 1.5x',
      met: timeRatio <= 1.5,
    }),
  );
  console.log(
    recordFigure({
      figure: `end of a ${minutes}: web process peak Pss growth`,
      measured: `${(r.growth / MiB).toFixed(1)} MiB`,
      reference: `the take's PCM ${(r.pcmBytes / MiB).toFixed(1)} MiB`,
      ratio: growthRatio,
      target: '<= 0.1x',
      met: growthRatio <= 0.1,
    }),
  );
} finally {
  await service.stop();
}
