// Recording benchmarks in the real program with WebKit's mock microphone:
//  1. the capture path's main-thread time per second of recording (live socket to the stand-in
//     service), against the same page idle on Home;
//  2. stop-to-review of a take whose live connection failed from the start, against the engine's
//     own time for the same audio, asked for through the bridge directly from the page.
// BENCH_TAKE_SECONDS (default 120) sets the take of (2); BENCH_MODEL_SHAPE (test | base.en,
// default test) the synthetic model's shape; BENCH_REFERENCE_RUNS (default 5) the engine's runs.
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { repoRoot, startProgram } from '../../tests/e2e/harness/program.mjs';
import { By, recordFor, startRecording, stopRecording, syntheticModel, transcriptText, until } from '../../tests/e2e/harness/recording.mjs';
import { createUser, signIn, startService } from '../../tests/e2e/harness/service.mjs';

const buildDir = path.resolve(repoRoot, process.env.BUILD_DIR ?? 'build');
const TAKE_SECONDS = Number(process.env.BENCH_TAKE_SECONDS ?? 120);
const SHAPE = process.env.BENCH_MODEL_SHAPE ?? 'test';
const REFERENCE_RUNS = Number(process.env.BENCH_REFERENCE_RUNS ?? 5);
const PROBE_SECONDS = 10;

// A chain of 2 ms busy slices, one task each: the time between one slice's end and the next one's
// start is main-thread time that other tasks (audio messages, socket sends, store updates,
// rendering) took. Answers that time per second of wall clock.
const PROBE = `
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

async function probe(driver) {
  await driver.manage().setTimeouts({ script: (PROBE_SECONDS + 20) * 1000 });
  return driver.executeAsyncScript(PROBE, PROBE_SECONDS);
}

async function capturePath(service) {
  const account = await createUser(service);
  const program = await startProgram();
  try {
    const { driver } = program;
    await signIn(driver, service, account.email);
    await new Promise((r) => setTimeout(r, 2000)); // Home's first requests settle
    const idle = await probe(driver);
    await startRecording(driver);
    await recordFor(driver, 2);
    const recording = await probe(driver);
    await stopRecording(driver);
    const stream = (await service.control('GET', '/streams')).streams.at(-1);
    if (!stream || stream.frames < PROBE_SECONDS * 10) throw new Error('the live socket did not carry the take');
    return { idle, recording };
  } finally {
    await program.stop();
  }
}

// The engine's time for the take's audio (one piece up to 305 s), asked from the page with the
// headers the stop-time pass sends.
const DIRECT = `
  const done = arguments[arguments.length - 1];
  const runs = arguments[0];
  (async () => {
    const url = document.querySelector('audio').src;
    const wav = new Uint8Array(await (await fetch(url)).arrayBuffer());
    const times = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      const res = await fetch('app://localhost/__native/invoke/offline_whisper_transcribe', {
        method: 'POST',
        headers: { 'zv-body': 'raw', 'x-language': 'en', 'x-prompt': 'This is a work meeting transcript.' },
        body: wav,
      });
      const text = await res.text();
      if (!res.ok) throw new Error(text);
      times.push(performance.now() - t0);
    }
    return { times, bytes: wav.length };
  })().then(done, (e) => done({ error: String(e) }));
`;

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
    const t0 = Date.now();
    await stopRecording(driver, { timeoutMs: 60_000 + TAKE_SECONDS * 5000 });
    const stopMs = Date.now() - t0;
    const audio = await driver.wait(until.elementLocated(By.css('audio')), 10_000);
    const seconds = await driver.executeScript('return arguments[0].duration', audio);
    await driver.manage().setTimeouts({ script: 60_000 + TAKE_SECONDS * 10_000 });
    const direct = await driver.executeAsyncScript(DIRECT, REFERENCE_RUNS);
    if (direct.error) throw new Error(direct.error);
    return { stopMs, seconds, direct };
  } finally {
    await service.control('PUT', '/stream', { refuse_languages: [] });
    await program.stop();
  }
}

const service = await startService();
const model = await syntheticModel({ shape: SHAPE });
try {
  const capture = await capturePath(service);
  const cost = capture.recording.msPerSecond - capture.idle.msPerSecond;
  console.log('capture path: main-thread time taken by other tasks, per second of wall clock');
  console.log(`  Home, idle:              ${capture.idle.msPerSecond.toFixed(1)} ms/s`);
  console.log(`  recording (live socket): ${capture.recording.msPerSecond.toFixed(1)} ms/s`);
  console.log(`  capture path cost:       ${cost.toFixed(1)} ms per second of recording (${(cost / 10).toFixed(2)} % of the main thread)`);

  const take = await stopToReview(service, model);
  const sorted = [...take.direct.times].sort((a, b) => a - b);
  const engineMs = sorted[Math.floor(sorted.length / 2)];
  const overhead = take.stopMs - engineMs;
  console.log(`stop to review, ${take.seconds.toFixed(1)} s take, live connection refused from the start, ${SHAPE} synthetic model`);
  console.log(`  stop to review:                ${take.stopMs} ms`);
  console.log(`  engine on the same audio:      median ${engineMs.toFixed(0)} ms, min ${sorted[0].toFixed(0)}, max ${sorted.at(-1).toFixed(0)} (${sorted.length} runs through the bridge, ${take.direct.bytes} bytes)`);
  console.log(`  web UI overhead:               ${overhead.toFixed(0)} ms = ${((overhead / engineMs) * 100).toFixed(1)} % of the engine's median time`);
  await writeFile(
    path.join(buildDir, 'bench-recording.json'),
    JSON.stringify({ capture, take, shape: SHAPE }, null, 2),
  );
} finally {
  await service.close();
  await model.remove();
}
