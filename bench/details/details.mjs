// Recording page benchmarks in the real program:
//  1. the transcript card with a 2-hour transcript (2,400 segments, two speakers): opening the
//     full view, scrolling it, and main-thread time per position update while playing, against
//     the same entries drawn as plain static paragraphs in the same page;
//  2. opening a 2-hour local recording: time until the transcript shows and until the player can
//     play, and peak web-process growth as a multiple of the WAV's size (the player reads the
//     file from disk, so the page holds none of it); the reference is what
//     the disk and the app's scheme give at best for those bytes: `cat` of the WAV plus a plain
//     fetch of an in-memory asset of the same size from the app's scheme.
// BENCH_SEGMENTS (default 2400), BENCH_AUDIO_SECONDS (default 7200), BENCH_RUNS (default 5),
// BENCH_LONG_RUNS (default 1: each run writes a WAV of the full length).
import { spawn } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { repoRoot, startProgram } from '../../tests/e2e/harness/program.mjs';
import { median, recordFigure } from '../harness/figures.mjs';
import { processTree, programPid, pssKiB } from '../harness/processes.mjs';
import { registerLocal, signedInProgram } from '../harness/localTake.mjs';
import { measured, webProcess } from '../harness/webProcess.mjs';
import { By, until } from '../../tests/e2e/harness/recording.mjs';
import { startService } from '../../tests/e2e/harness/service.mjs';

const buildDir = path.resolve(repoRoot, process.env.BUILD_DIR ?? 'build');
const SEGMENTS = Number(process.env.BENCH_SEGMENTS ?? 2400);
const AUDIO_SECONDS = Number(process.env.BENCH_AUDIO_SECONDS ?? 7200);
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const LONG_RUNS = Number(process.env.BENCH_LONG_RUNS ?? 1);

const sentence = (i) => `Point ${i}: we went over the figures for the quarter, agreed on the next steps and who follows up on each of them.`;

function longTranscript(count, span) {
  const step = span / count;
  return {
    segments: Array.from({ length: count }, (_, i) => ({ text: sentence(i), start: i * step, end: (i + 1) * step, speaker: i % 2 ? 'Speaker B' : 'Speaker A' })),
    summary: null,
    action_items: null,
  };
}


// ---- 1. the transcript card ----

const STATIC_LIST = `
  const done = arguments[arguments.length - 1];
  const [entries, runs] = [arguments[0], arguments[1]];
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  (async () => {
    const open = [], scroll = [], update = [];
    for (let run = 0; run < runs; run++) {
      const t0 = performance.now();
      const box = document.createElement('div');
      box.style.cssText = 'position:fixed;inset:40px;overflow-y:auto;background:#fff;z-index:99;padding:16px;font-size:14px';
      for (const e of entries) {
        const p = document.createElement('p');
        p.textContent = e.speaker + ' ' + e.text;
        box.appendChild(p);
      }
      document.body.appendChild(box);
      box.offsetHeight;
      await frames();
      open.push(performance.now() - t0);
      scroll.push(await scrollFrames(box));
      const dot = document.createElement('span');
      dot.textContent = '•';
      let batch = 0;
      for (let k = 0; k < 200; k++) {
        const t = performance.now();
        box.children[k >> 2].appendChild(dot);
        box.offsetHeight;
        batch += performance.now() - t;
      }
      update.push(batch / 200);
      box.remove();
      await frames();
    }
    return { open, scroll, update };
  })().then(done, (e) => done({ error: String(e) }));
  async function scrollFrames(box) {
    const stamps = [];
    for (let i = 0; i < 60; i++) {
      box.scrollTop += 400;
      stamps.push(await new Promise((r) => requestAnimationFrame(r)));
    }
    return (stamps.at(-1) - stamps[0]) / (stamps.length - 1);
  }
`;

const CARD = `
  const done = arguments[arguments.length - 1];
  const runs = arguments[0];
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const macrotask = () => new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = r; c.port2.postMessage(0); });
  const viewButton = () => [...document.querySelectorAll('button')].find((b) => b.textContent.includes('View Full Transcript'));
  (async () => {
    const audio = document.querySelector('audio');
    let position = 0;
    Object.defineProperty(audio, 'currentTime', { configurable: true, get: () => position, set: (v) => { position = v; } });
    const open = [], scroll = [], update = [], mutated = [], closed = [];
    // The same updates with the full view closed: what the rest of the page costs.
    let batch = 0;
    for (let k = 0; k < 100; k++) {
      position = k * 0.75;
      const t = performance.now();
      audio.dispatchEvent(new Event('timeupdate'));
      await Promise.resolve();
      await Promise.resolve();
      document.body.offsetHeight;
      batch += performance.now() - t;
      await macrotask();
    }
    closed.push(batch / 100);
    for (let run = 0; run < runs; run++) {
      const t0 = performance.now();
      viewButton().click();
      await macrotask();
      const dialog = document.querySelector('[role="dialog"]');
      dialog.offsetHeight;
      await frames();
      open.push(performance.now() - t0);
      const list = dialog.querySelector('.overflow-y-auto');
      const stamps = [];
      for (let i = 0; i < 60; i++) {
        list.scrollTop += 400;
        stamps.push(await new Promise((r) => requestAnimationFrame(r)));
      }
      scroll.push((stamps.at(-1) - stamps[0]) / (stamps.length - 1));
      // While playing: a time update every quarter second, a new entry every fourth one.
      const step = ${AUDIO_SECONDS} / ${SEGMENTS} / 4;
      let changes = 0;
      const observer = new MutationObserver((records) => { changes += records.length; });
      observer.observe(list, { childList: true, subtree: true, characterData: true, attributes: true });
      let batch = 0;
      for (let k = 0; k < 200; k++) {
        position = k * step + step / 2;
        const t = performance.now();
        audio.dispatchEvent(new Event('timeupdate'));
        // A position update commits in a microtask; a frame drawn before the next task is not its cost.
        await Promise.resolve();
        await Promise.resolve();
        const rendered = performance.now();
        list.offsetHeight;
        const spent = performance.now() - t;
        batch += spent;
        (window.__renderMs ??= []).push(rendered - t);
        await macrotask();
      }
      // The page's clock counts whole milliseconds: one update's time is the batch's mean.
      update.push(batch / 200);
      observer.disconnect();
      mutated.push(changes / 200);
      dialog.querySelector('button[aria-label="Close"]').click();
      await frames();
    }
    return { open, scroll, update, mutated, closed, render: window.__renderMs };
  })().then(done, (e) => done({ error: String(e) }));
`;

async function transcriptCard(service) {
  const { account, program } = await signedInProgram(service);
  try {
    const { driver, home } = program;
    const transcript = longTranscript(SEGMENTS, AUDIO_SECONDS);
    const { id } = await registerLocal(account, home, { audioSeconds: 2, transcript });
    await driver.executeScript(`window.location.hash = '#/recordings/${id}'`);
    await driver.wait(until.elementLocated(By.xpath('//button[contains(., "View Full Transcript")]')), 30_000);
    await driver.wait(until.elementLocated(By.css('audio')), 30_000);
    const card = await driver.executeAsyncScript(CARD, RUNS);
    if (card.error) throw new Error(card.error);
    const reference = await driver.executeAsyncScript(STATIC_LIST, transcript.segments, RUNS);
    if (reference.error) throw new Error(reference.error);
    return { card, reference };
  } finally {
    await program.stop();
  }
}

// ---- 2. opening a 2-hour local recording ----

// From the route change: when the transcript card shows, and when the audio can play.
const OPEN_SCREEN = `
  const done = arguments[arguments.length - 1];
  const id = arguments[0];
  (async () => {
    window.location.hash = '#/recordings/' + id;
    const t0 = performance.now();
    let transcriptMs = null;
    for (;;) {
      if (transcriptMs === null && [...document.querySelectorAll('button')].some((b) => b.textContent.includes('View Full Transcript')))
        transcriptMs = performance.now() - t0;
      const audio = document.querySelector('audio');
      if (audio && audio.readyState >= 3 && transcriptMs !== null) return { duration: audio.duration, transcriptMs, playableMs: performance.now() - t0 };
      if (audio && audio.error) return { error: 'the audio cannot play: code ' + audio.error.code };
      await new Promise((r) => setTimeout(r, 10));
    }
  })().then(done, (e) => done({ error: String(e) }));
`;

const FETCH_ASSET = `
  const done = arguments[arguments.length - 1];
  (async () => {
    const t0 = performance.now();
    const bytes = await (await fetch('/bench-asset')).arrayBuffer();
    return { ms: performance.now() - t0, bytes: bytes.byteLength };
  })().then(done, (e) => done({ error: String(e) }));
`;

async function openLong(service) {
  const { account, program } = await signedInProgram(service);
  try {
    const { driver, home } = program;
    const take = await registerLocal(account, home, { audioSeconds: AUDIO_SECONDS, transcript: longTranscript(SEGMENTS, AUDIO_SECONDS) });
    // The reference, on the same file while it is on disk: what the disk and the app's scheme give.
    const ref = { cat: await catMs(take.wav), fetch: await assetFetchMs(take.wav, take.wavBytes) };
    const pid = await webProcess(home);
    const tree = processTree(programPid(program));
    await new Promise((r) => setTimeout(r, 1000));
    const pssBefore = pssKiB(tree);
    const { result, growth } = await measured(pid, () => driver.executeAsyncScript(OPEN_SCREEN, take.id));
    if (result.error) throw new Error(result.error);
    const pssGrowth = (pssKiB(processTree(programPid(program))) - pssBefore) * 1024;
    return { ...result, growth, pssGrowth, wavBytes: take.wavBytes, ref };
  } finally {
    await program.stop();
  }
}

// `cat` of the file, its bytes read through a pipe, as a reader of the whole file does.
function catMs(file) {
  return new Promise((resolve, reject) => {
    const t0 = performance.now();
    const cat = spawn('cat', [file], { stdio: ['ignore', 'pipe', 'inherit'] });
    cat.stdout.on('data', () => {});
    cat.on('error', reject);
    cat.on('close', (code) => (code === 0 ? resolve(performance.now() - t0) : reject(new Error(`cat: ${code}`))));
  });
}

async function assetFetchMs(file, bytes) {
  const program = await startProgram({ binary: path.join(buildDir, 'bench', 'details', 'details_asset_reference'), env: { BENCH_ASSET_FILE: file } });
  try {
    const answer = await program.driver.executeAsyncScript(FETCH_ASSET);
    if (answer.error) throw new Error(answer.error);
    if (answer.bytes !== bytes) throw new Error(`the asset came with ${answer.bytes} bytes, not ${bytes}`);
    return answer.ms;
  } finally {
    await program.stop();
  }
}

const service = await startService();
try {
  const { card, reference } = await transcriptCard(service);
  const row = (label, a, b, unit = 'ms') =>
    console.log(`  ${label.padEnd(28)} card ${median(a).toFixed(2)} ${unit}, static ${median(b).toFixed(2)} ${unit}, ratio ${(median(a) / median(b)).toFixed(2)}`);
  console.log(`transcript card, ${SEGMENTS} segments of two speakers over ${AUDIO_SECONDS} s (medians of ${RUNS} runs)`);
  row('open the full view', card.open, reference.open);
  row('scroll, per frame', card.scroll, reference.scroll);
  row('per position update', card.update, reference.update);
  console.log(`  of which script (render):    ${median(card.render).toFixed(2)} ms`);
  console.log(`  per update, full view closed: ${median(card.closed).toFixed(2)} ms`);
  console.log(`  DOM changes per update:      ${median(card.mutated).toFixed(2)} (a dot moving between two entries every fourth update)`);

  const [open, stat, update] = [median(card.open), median(reference.open), median(card.update)];
  recordFigure({
    figure: `transcript full view open, ${SEGMENTS} segments`,
    measured: `${open.toFixed(0)} ms`,
    reference: `${stat.toFixed(0)} ms (static paragraphs)`,
    ratio: open / stat,
    target: '<= 0.5 s and <= 1.5x',
    met: open <= 500 && open / stat <= 1.5,
  });
  recordFigure({ figure: 'transcript position update while playing', measured: `${update.toFixed(2)} ms`, target: '<= 2 ms', met: update <= 2 });

  // BENCH_CARD_ONLY skips the long opens.
  let screen = null;
  let ref = null;
  if (!process.env.BENCH_CARD_ONLY) {
    const runs = [];
    for (let i = 0; i < LONG_RUNS; i++) runs.push(await openLong(service));
    const wavBytes = runs.at(-1).wavBytes;
    const refs = runs.map((r) => r.ref);
    screen = {
      transcriptMs: median(runs.map((r) => r.transcriptMs)),
      playableMs: median(runs.map((r) => r.playableMs)),
      growth: median(runs.map((r) => r.growth)),
      pssGrowth: median(runs.map((r) => r.pssGrowth)),
      wavBytes,
    };
    ref = { cat: median(refs.map((r) => r.cat)), fetch: median(refs.map((r) => r.fetch)) };
    const refMs = ref.cat + ref.fetch;
    const mb = (bytes) => (bytes / 1e6).toFixed(0);
    console.log(`opening a ${AUDIO_SECONDS} s local recording (${mb(wavBytes)} MB WAV, medians of ${LONG_RUNS} runs)`);
    console.log(`  transcript shown after ${screen.transcriptMs.toFixed(0)} ms, playable after ${screen.playableMs.toFixed(0)} ms`);
    console.log(`  reference: cat ${ref.cat.toFixed(0)} ms + fetch of an equal in-memory asset ${ref.fetch.toFixed(0)} ms = ${refMs.toFixed(0)} ms`);
    console.log(`  web process +${mb(screen.growth)} MB at peak = ${(screen.growth / wavBytes).toFixed(2)} x the WAV; all processes (Pss) +${mb(screen.pssGrowth)} MB after`);
    const budget = Math.max(3000, 1.2 * refMs);
    recordFigure({
      figure: `open a ${AUDIO_SECONDS / 3600}-hour local recording until playable`,
      measured: `${(screen.playableMs / 1000).toFixed(2)} s`,
      reference: `${(refMs / 1000).toFixed(2)} s (cat + asset fetch)`,
      ratio: screen.playableMs / refMs,
      target: '<= 3 s or <= 1.2x, the larger',
      met: screen.playableMs <= budget,
    });
    recordFigure({
      figure: 'web process growth opening it',
      measured: `${mb(screen.growth)} MB`,
      reference: `${mb(wavBytes)} MB (the WAV)`,
      ratio: screen.growth / wavBytes,
      // The player reads the file from disk through the shell's media address.
      target: '<= 0.3x (file-backed)',
      met: screen.growth / wavBytes <= 0.3,
    });
    recordFigure({
      figure: 'transcript shown after the screen opens',
      measured: `${screen.transcriptMs.toFixed(0)} ms`,
      target: '<= 1 s',
      met: screen.transcriptMs <= 1000,
    });
  }
  await writeFile(path.join(buildDir, 'bench-details.json'), JSON.stringify({ card, reference, screen, ref }, null, 2));
} finally {
  await service.close();
}
