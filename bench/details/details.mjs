// Recording page benchmarks in the real program:
//  1. the transcript card with a 2-hour transcript (2,400 segments, two speakers): opening the
//     full view, scrolling it, and main-thread time per position update while playing, against
//     the same entries drawn as plain static paragraphs in the same page;
//  2. opening a 2-hour local recording: peak web-process memory as a multiple of the WAV's size
//     and time until playable, against the one-answer read (the whole file as one base64 answer
//     through the bridge) that the piece-by-piece read replaced.
// BENCH_SEGMENTS (default 2400), BENCH_AUDIO_SECONDS (default 7200), BENCH_RUNS (default 5).
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { inPage, repoRoot } from '../../tests/e2e/harness/program.mjs';
import { registerLocal, signedInProgram } from '../harness/localTake.mjs';
import { measured, webProcess } from '../harness/webProcess.mjs';
import { By, until } from '../../tests/e2e/harness/recording.mjs';
import { startService } from '../../tests/e2e/harness/service.mjs';

const buildDir = path.resolve(repoRoot, process.env.BUILD_DIR ?? 'build');
const SEGMENTS = Number(process.env.BENCH_SEGMENTS ?? 2400);
const AUDIO_SECONDS = Number(process.env.BENCH_AUDIO_SECONDS ?? 7200);
const RUNS = Number(process.env.BENCH_RUNS ?? 5);

const sentence = (i) => `Point ${i}: we went over the figures for the quarter, agreed on the next steps and who follows up on each of them.`;

function longTranscript(count, span) {
  const step = span / count;
  return {
    segments: Array.from({ length: count }, (_, i) => ({ text: sentence(i), start: i * step, end: (i + 1) * step, speaker: i % 2 ? 'Speaker B' : 'Speaker A' })),
    summary: null,
    action_items: null,
  };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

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
      for (let k = 0; k < 200; k++) {
        const t = performance.now();
        box.children[k >> 2].appendChild(dot);
        box.offsetHeight;
        update.push(performance.now() - t);
      }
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
    for (let k = 0; k < 100; k++) {
      position = k * 0.75;
      const t = performance.now();
      audio.dispatchEvent(new Event('timeupdate'));
      await Promise.resolve();
      await Promise.resolve();
      document.body.offsetHeight;
      closed.push(performance.now() - t);
      await macrotask();
    }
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
      for (let k = 0; k < 200; k++) {
        position = k * step + step / 2;
        const t = performance.now();
        audio.dispatchEvent(new Event('timeupdate'));
        // A position update commits in a microtask; a frame drawn before the next task is not its cost.
        await Promise.resolve();
        await Promise.resolve();
        const rendered = performance.now();
        list.offsetHeight;
        update.push(performance.now() - t);
        (window.__renderMs ??= []).push(rendered - t);
        await macrotask();
      }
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

const WAIT_PLAYABLE = `
  const done = arguments[arguments.length - 1];
  const t0 = performance.now();
  (async () => {
    let read = null;
    for (;;) {
      const audio = document.querySelector('audio');
      if (audio && read === null) read = performance.now() - t0;
      if (audio && audio.readyState >= 3) return { duration: audio.duration, readMs: read };
      await new Promise((r) => setTimeout(r, 20));
    }
  })().then(done);
`;

// The replaced read: the whole file as one base64 answer of the bridge, decoded, into a Blob.
const ONE_ANSWER = `(call) => (async () => {
  const t0 = performance.now();
  const text = await call('fs.read_file', { path: PATH });
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  const audio = document.createElement('audio');
  audio.preload = 'auto';
  audio.src = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
  const readMs = performance.now() - t0;
  document.body.appendChild(audio);
  await new Promise((resolve, reject) => { audio.oncanplay = resolve; audio.onerror = () => reject('cannot play'); });
  return { duration: audio.duration, readMs };
})()`;

async function openLong(service, way) {
  const { account, program } = await signedInProgram(service);
  try {
    const { driver, home } = program;
    const take = await registerLocal(account, home, { audioSeconds: AUDIO_SECONDS, transcript: longTranscript(SEGMENTS, AUDIO_SECONDS) });
    const pid = await webProcess(home);
    await new Promise((r) => setTimeout(r, 1000));
    const run =
      way === 'screen'
        ? () =>
            driver
              .executeScript(`window.location.hash = '#/recordings/${take.id}'`)
              .then(() => driver.executeAsyncScript(WAIT_PLAYABLE))
        : () =>
            inPage(driver, ONE_ANSWER.replace('PATH', JSON.stringify(take.wav))).then((answer) => {
              if (answer.error) throw new Error(answer.error);
              return answer.ok;
            });
    const { result, ms, growth } = await measured(pid, run);
    return { ...result, ms, growth, wavBytes: take.wavBytes };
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

  // BENCH_CARD_ONLY skips the two long opens.
  let screen = null;
  let oneAnswer = null;
  if (!process.env.BENCH_CARD_ONLY) {
    screen = await openLong(service, 'screen');
    oneAnswer = await openLong(service, 'one-answer');
    const mb = (bytes) => (bytes / 1e6).toFixed(0);
    console.log(`opening a ${AUDIO_SECONDS} s local recording (${mb(screen.wavBytes)} MB WAV)`);
    console.log(`  details screen (read in pieces): ${screen.ms} ms to playable (file read in ${screen.readMs.toFixed(0)} ms), web process +${mb(screen.growth)} MB = ${(screen.growth / screen.wavBytes).toFixed(2)} x the WAV`);
    console.log(`  one base64 answer (replaced):    ${oneAnswer.ms} ms to playable (file read in ${oneAnswer.readMs.toFixed(0)} ms), web process +${mb(oneAnswer.growth)} MB = ${(oneAnswer.growth / oneAnswer.wavBytes).toFixed(2)} x the WAV`);
    console.log(`  ratio pieces / one answer:       time ${(screen.ms / oneAnswer.ms).toFixed(2)}, memory ${(screen.growth / oneAnswer.growth).toFixed(2)}`);
  }
  await writeFile(path.join(buildDir, 'bench-details.json'), JSON.stringify({ card, reference, screen, oneAnswer }, null, 2));
} finally {
  await service.close();
}
