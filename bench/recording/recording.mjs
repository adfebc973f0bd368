// Recording benchmarks in the real program with WebKit's mock microphone:
//  1. one on-device pass (15 s of audio, with the headers the recording controller sends) while a
//     live take runs with its socket to the stand-in service, against the same call with the
//     program idle (Home before the take, the review after it), on a synthetic base.en model;
//  2. stop to review of a take whose live connection failed from the start (so it is transcribed
//     on the device), against the engine's own time for the same audio, asked for through the
//     bridge directly from the page, on the small synthetic model; beside it, the engine's time
//     for the pieces the stop cut the take into.
// BENCH_PASS_RUNS (default 5) calls of (1) in each state; BENCH_TAKE_SECONDS (default 600) the
// take of (2); BENCH_REFERENCE_RUNS (default 3) the engine's runs of (2).
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { median, recordFigure } from '../harness/figures.mjs';
import { inPage, repoRoot, startProgram } from '../../tests/e2e/harness/program.mjs';
import { By, SAVE_DIALOG, recordFor, startRecording, stopRecording, syntheticModel, transcriptText, until } from '../../tests/e2e/harness/recording.mjs';
import { createUser, signIn, startService } from '../../tests/e2e/harness/service.mjs';

const buildDir = path.resolve(repoRoot, process.env.BUILD_DIR ?? 'build');
const PASS_RUNS = Number(process.env.BENCH_PASS_RUNS ?? 5);
const TAKE_SECONDS = Number(process.env.BENCH_TAKE_SECONDS ?? 600);
const REFERENCE_RUNS = Number(process.env.BENCH_REFERENCE_RUNS ?? 3);
const HEADERS = { 'x-language': 'en', 'x-prompt': 'This is a work meeting transcript.' };

// Times `runs` transcriptions of the WAV that `wavSource` (page script, an expression) gives.
async function timedTranscriptions(driver, wavSource, runs) {
  const answer = await inPage(
    driver,
    `async (call) => {
      const wav = await (${wavSource});
      const times = [];
      for (let i = 0; i < ${runs}; i++) {
        const t0 = performance.now();
        await call('offline_whisper_transcribe', wav, ${JSON.stringify(HEADERS)});
        times.push(performance.now() - t0);
      }
      return { times, bytes: wav.length };
    }`,
  );
  if (answer.error) throw new Error(answer.error);
  return answer.ok;
}

// 15 s of a 440 Hz tone as 16 kHz mono 16-bit WAV, built in the page.
const PASS_WAV = `(() => {
  const samples = 15 * 16000;
  const bytes = new Uint8Array(44 + samples * 2);
  const v = new DataView(bytes.buffer);
  const text = (at, s) => [...s].forEach((c, i) => v.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF'); v.setUint32(4, 36 + samples * 2, true); text(8, 'WAVEfmt ');
  v.setUint32(16, 16, true); v.setUint16(20, 1, true); v.setUint16(22, 1, true);
  v.setUint32(24, 16000, true); v.setUint32(28, 32000, true); v.setUint16(32, 2, true); v.setUint16(34, 16, true);
  text(36, 'data'); v.setUint32(40, samples * 2, true);
  for (let i = 0; i < samples; i++) v.setInt16(44 + i * 2, Math.round(6000 * Math.sin((2 * Math.PI * 440 * i) / 16000)), true);
  return bytes;
})()`;

async function passDuringTake(service, model) {
  const account = await createUser(service);
  const program = await startProgram({ env: { ZV_RESOURCE_DIR: model.dir } });
  try {
    const { driver } = program;
    await signIn(driver, service, account.email);
    await driver.manage().setTimeouts({ script: 60_000 + PASS_RUNS * 60_000 });
    await timedTranscriptions(driver, PASS_WAV, 1); // loads the model
    const before = await timedTranscriptions(driver, PASS_WAV, PASS_RUNS);
    await startRecording(driver);
    await recordFor(driver, 2);
    const during = await timedTranscriptions(driver, PASS_WAV, PASS_RUNS);
    await stopRecording(driver);
    const after = await timedTranscriptions(driver, PASS_WAV, PASS_RUNS);
    const stream = (await service.control('GET', '/streams')).streams.at(-1);
    if (!stream || stream.frames < 20) throw new Error('the live socket did not carry the take');
    return { idle: [...before.times, ...after.times], take: during.times };
  } finally {
    await program.stop();
  }
}

// Stop pressed to the review's first frame on screen, timed in the page: the driver's polling
// for the dialog would add up to its interval, and polling faster would load the page that the
// engine shares the processors with.
async function timedStop(driver) {
  const answer = await inPage(
    driver,
    `async () => {
      const stop = document.querySelector('button[aria-label="Stop"]');
      if (!stop) throw new Error('no Stop control');
      const shown = () => document.querySelector(${JSON.stringify(SAVE_DIALOG.value)}) !== null;
      const t0 = performance.now();
      stop.click();
      await new Promise((resolve) => {
        if (shown()) return resolve();
        const watch = new MutationObserver(() => {
          if (!shown()) return;
          watch.disconnect();
          resolve();
        });
        watch.observe(document.body, { childList: true, subtree: true });
      });
      // The frame after the one that drew the dialog has begun: the dialog is on screen.
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return performance.now() - t0;
    }`,
  );
  if (answer.error) throw new Error(answer.error);
  return answer.ok;
}

// The audio of the take under review, as the page holds it.
const REVIEW_WAV = `fetch(document.querySelector('audio').src).then((r) => r.arrayBuffer()).then((b) => new Uint8Array(b))`;

// The engine's time for the pieces that the stop cut the take into (about 300 s each, ending at
// the quietest 0.2 s near each 300 s mark), one call after another: the stop's own engine work,
// so that what the stop takes beyond it is the web UI's.
async function timedPieces(driver) {
  const answer = await inPage(
    driver,
    `async (call) => {
      const wav = await (${REVIEW_WAV});
      const samples = new Int16Array(wav.buffer, 44, (wav.length - 44) >> 1);
      const pieces = [];
      let cursor = 0;
      while (samples.length - cursor > 4_880_000) {
        const from = cursor + 4_800_000 - 80_000;
        let best = 0, bestEnergy = Infinity;
        for (let d = 0; d + 3_200 <= 160_000; d += 3_200) {
          let energy = 0;
          for (let i = from + d; i < from + d + 3_200; i++) energy += samples[i] * samples[i];
          if (energy < bestEnergy) { bestEnergy = energy; best = d; }
        }
        pieces.push([cursor, from + best]);
        cursor = from + best;
      }
      pieces.push([cursor, samples.length]);
      let total = 0;
      for (const [start, end] of pieces) {
        const piece = new Uint8Array(44 + (end - start) * 2);
        piece.set(wav.subarray(0, 44));
        const v = new DataView(piece.buffer);
        v.setUint32(4, 36 + (end - start) * 2, true);
        v.setUint32(40, (end - start) * 2, true);
        piece.set(wav.subarray(44 + start * 2, 44 + end * 2), 44);
        const t0 = performance.now();
        await call('offline_whisper_transcribe', piece, ${JSON.stringify(HEADERS)});
        total += performance.now() - t0;
      }
      return { total, pieces: pieces.length };
    }`,
  );
  if (answer.error) throw new Error(answer.error);
  return answer.ok;
}

async function stopToReview(service, model) {
  const account = await createUser(service);
  await service.control('PUT', '/stream', { refuse_languages: ['en', 'en-US', 'en-GB', 'multi'] });
  const program = await startProgram({ env: { ZV_RESOURCE_DIR: model.dir } });
  try {
    const { driver } = program;
    await signIn(driver, service, account.email);
    await startRecording(driver);
    await recordFor(driver, TAKE_SECONDS);
    // Stop just after an on-device pass lands, so no pass of the take is still running at Stop.
    const before = await transcriptText(driver);
    await driver.wait(async () => (await transcriptText(driver)) !== before, 15_000 + TAKE_SECONDS * 2000, 'an on-device pass');
    await driver.manage().setTimeouts({ script: 60_000 + TAKE_SECONDS * 10_000 });
    const stopMs = await timedStop(driver);
    console.log(`  stop to review:                ${stopMs.toFixed(0)} ms`);
    await driver.wait(until.elementLocated(By.css('audio')), 10_000);
    // The whole take and its pieces in turn, so that both see the same machine.
    const direct = { times: [], bytes: 0 };
    const pieces = [];
    for (let i = 0; i < REFERENCE_RUNS; i++) {
      const whole = await timedTranscriptions(driver, REVIEW_WAV, 1);
      direct.times.push(...whole.times);
      direct.bytes = whole.bytes;
      pieces.push(await timedPieces(driver));
    }
    return { stopMs, seconds: (direct.bytes - 44) / 32_000, direct, pieces };
  } finally {
    await service.control('PUT', '/stream', { refuse_languages: [] });
    await program.stop();
  }
}

const spread = (xs) => `median ${median(xs).toFixed(0)} ms, min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)}`;

const service = await startService();
// base.en's size with a short text context, as bench/engine uses it: a random decoder would
// otherwise fall back through every temperature to the end of its context in every window.
const passModel = await syntheticModel({ shape: 'base.en', args: ['--text-ctx', '64', '--decoder-ignores-audio'] });
const takeModel = await syntheticModel({ shape: 'test' });
try {
  const pass = await passDuringTake(service, passModel);
  const idleMs = median(pass.idle);
  const takeMs = median(pass.take);
  console.log('one on-device pass of 15 s (synthetic base.en model), through the bridge from the page');
  console.log(`  program idle:                  ${spread(pass.idle)} (${pass.idle.length} runs)`);
  console.log(`  during a live take:            ${spread(pass.take)} (${pass.take.length} runs)`);
  console.log(`  ratio:                         ${(takeMs / idleMs).toFixed(2)}x (target at most 1.3x)`);
  recordFigure({
    figure: 'on-device pass during a take',
    measured: `${takeMs.toFixed(0)} ms`,
    reference: `${idleMs.toFixed(0)} ms idle`,
    ratio: takeMs / idleMs,
    target: '<= 1.3x',
    met: takeMs / idleMs <= 1.3,
  });

  console.log('stop to review against the engine on the same audio');
  const take = await stopToReview(service, takeModel);
  const engineMs = median(take.direct.times);
  const overhead = take.stopMs - engineMs;
  console.log(`  (a ${take.seconds.toFixed(1)} s take, live connection refused from the start, test synthetic model)`);
  console.log(`  engine on the same audio:      ${spread(take.direct.times)} (${take.direct.times.length} runs through the bridge, ${take.direct.bytes} bytes)`);
  console.log(`  web UI overhead:               ${overhead.toFixed(0)} ms = ${((overhead / engineMs) * 100).toFixed(1)} % of the engine's median time`);
  const pieceTimes = take.pieces.map((p) => p.total);
  const piecesMs = median(pieceTimes);
  console.log(`  engine on the stop's ${take.pieces[0].pieces} piece(s): ${spread(pieceTimes)} (summed per run); stop beyond it ${(take.stopMs - piecesMs).toFixed(0)} ms = ${(((take.stopMs - piecesMs) / piecesMs) * 100).toFixed(1)} %`);
  recordFigure({
    figure: `stop to review (${Math.round(take.seconds)} s take)`,
    measured: `${take.stopMs.toFixed(0)} ms`,
    reference: `${engineMs.toFixed(0)} ms engine`,
    ratio: take.stopMs / engineMs,
    target: '<= 1.05x',
    met: take.stopMs / engineMs <= 1.05,
  });
  await writeFile(path.join(buildDir, 'bench-recording.json'), JSON.stringify({ pass, take }, null, 2));
} finally {
  await service.close();
  await passModel.remove();
  await takeModel.remove();
}
