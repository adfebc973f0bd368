// Recording benchmark in the real program with WebKit's mock microphone: stop-to-review of a take
// whose live connection failed from the start, against the engine's own time for the same audio,
// asked for through the bridge directly from the page.
// BENCH_TAKE_SECONDS (default 120) sets the take; BENCH_MODEL_SHAPE (test | base.en,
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
    JSON.stringify({ take, shape: SHAPE }, null, 2),
  );
} finally {
  await service.close();
  await model.remove();
}
