// Import of a two-hour file in the real program against the stand-in service:
//  1. peak memory (Pss) of the web processes and of the shell, above their level before, during
//     the chunked upload, the local save and the cloud save, as ratios to the file's size;
//  2. the chunked upload's time (Upload & Transcribe to "Transcribing") against curl posting the
//     same 5 MiB chunks, one request at a time, to the same service.
// BENCH_IMPORT_SECONDS (default 7200) sets the length of the 48 kHz mono 16-bit WAV.
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, open, readdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { By, pickFile, SAVE_DIALOG, saveAs, toneWav } from '../../tests/e2e/harness/importing.mjs';
import { startProgram } from '../../tests/e2e/harness/program.mjs';
import { recordFigure } from '../harness/figures.mjs';
import { pssKiB } from '../harness/processes.mjs';
import { createUser, poll, SERVICE, signIn, startService } from '../../tests/e2e/harness/service.mjs';

const SECONDS = Number(process.env.BENCH_IMPORT_SECONDS ?? 7200);
const CHUNK = 5 * 1024 * 1024;

const run = (cmd, args) =>
  new Promise((resolve, reject) => execFile(cmd, args, { maxBuffer: 1 << 20 }, (e, out) => (e ? reject(e) : resolve(out))));

// The program's own processes: the shell started with this home, and its web processes.
async function processesOf(home) {
  const pids = (await readdir('/proc')).filter((p) => /^\d+$/.test(p));
  const info = await Promise.all(
    pids.map(async (pid) => {
      try {
        const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
        const env = await readFile(`/proc/${pid}/environ`, 'utf8');
        const exe = (await readFile(`/proc/${pid}/cmdline`, 'utf8')).split('\0')[0];
        return { pid, ppid: stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1], exe, home: env.split('\0').includes(`HOME=${home}`) };
      } catch {
        return null;
      }
    }),
  );
  const shell = info.find((p) => p?.home && p.exe.endsWith('/zorpavello'));
  const web = info.filter((p) => p && p.ppid === shell?.pid && p.exe.endsWith('WebKitWebProcess')).map((p) => p.pid);
  return { shell: shell?.pid, web };
}

// Proportional set sizes, so pages the shell and its web processes share count once.
const pss = (pids) => pssKiB(pids) * 1024;

// Peak Pss above the level at the start, sampled every 50 ms while `work` runs: the shell's own,
// and the sum over its web processes.
async function peaks(procs, work) {
  const base = { shell: pss([procs.shell]), web: pss(procs.web) };
  const peak = { ...base };
  let going = true;
  const sampler = (async () => {
    while (going) {
      peak.shell = Math.max(peak.shell, pss([procs.shell]));
      peak.web = Math.max(peak.web, pss(procs.web));
      await new Promise((r) => setTimeout(r, 50));
    }
  })();
  const started = Date.now();
  try {
    await work();
  } finally {
    going = false;
    await sampler;
  }
  return { seconds: (Date.now() - started) / 1000, shell: peak.shell - base.shell, web: peak.web - base.web };
}

async function curlChunks(token, file, size) {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'zv-bench-chunks-'));
  try {
    const count = Math.ceil(size / CHUNK);
    const init = JSON.parse(
      await run('curl', ['-s', '-H', `Authorization: Bearer ${token}`, '-H', 'content-type: application/json', '-d',
        JSON.stringify({ total_chunks: count, total_size_bytes: size, file_extension: 'wav', original_filename: 'ref.wav', language: 'english', purpose: 'prerecorded' }),
        `${SERVICE}/api/file/chunked/init`]),
    );
    const handle = await open(file);
    const pieces = [];
    for (let i = 0; i < count; i++) {
      const piece = Buffer.alloc(Math.min(CHUNK, size - i * CHUNK));
      await handle.read(piece, 0, piece.length, i * CHUNK);
      pieces.push(path.join(dir, `chunk-${i}`));
      await writeFile(pieces[i], piece);
    }
    await handle.close();
    const started = Date.now();
    for (let i = 0; i < count; i++) {
      await run('curl', ['-s', '-f', '-o', '/dev/null', '-H', `Authorization: Bearer ${token}`,
        '-F', `upload_id=${init.data.upload_id}`, '-F', `chunk_index=${i}`, '-F', `is_last_chunk=${i === count - 1}`, '-F', 'skip_processing=true',
        '-F', `chunk_file=@${pieces[i]};filename=chunk`, `${SERVICE}/api/file/chunked/upload`]);
    }
    return (Date.now() - started) / 1000;
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

const mb = (n) => `${(n / 1048576).toFixed(1)} MB`;
const ratio = (n, size) => (n / size).toFixed(3);

const service = await startService();
const program = await startProgram();
try {
  const account = await createUser(service);
  await service.control('POST', '/drives', { email: account.email, google: true });
  const { driver, home } = program;
  await signIn(driver, service, account.email);
  const file = path.join(home, 'Music', 'Two hours.wav');
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, toneWav(SECONDS, 48000));
  const { size } = await stat(file);
  const procs = await processesOf(home);
  if (!procs.shell || procs.web.length === 0) throw new Error('could not find the program\'s processes');
  console.log(`file: ${SECONDS} s of 48 kHz mono 16-bit WAV, ${mb(size)}; web processes ${procs.web.length}`);

  const results = [];
  for (const destination of ['Local', 'Drive']) {
    if ((await driver.getCurrentUrl()).endsWith('#/history')) await driver.navigate().back();
    const dialog = await pickFile(driver, file);
    const status = By.xpath('//p[@aria-live="polite"]');
    const upload = await peaks(procs, async () => {
      await dialog.findElement(By.xpath('.//button[normalize-space()="Upload & Transcribe"]')).click();
      await poll(async () => {
        const [line] = await driver.findElements(status);
        return line ? /^Transcribing/.test(await line.getAttribute('textContent').catch(() => '')) : (await driver.findElements(SAVE_DIALOG)).length > 0;
      }, 30 * 60_000, 'the upload');
    });
    await poll(async () => (await driver.findElements(SAVE_DIALOG)).length > 0, 30 * 60_000, 'the transcription');
    console.log(`${destination}: upload ${upload.seconds.toFixed(1)} s`);
    const save = await peaks(procs, () => saveAs(driver, destination, { timeoutMs: 30 * 60_000 }));
    console.log(`${destination}: save ${save.seconds.toFixed(1)} s`);
    results.push({ destination, upload, save });
  }
  const reference = await curlChunks(account.token, file, size);

  const [local, cloud] = results;
  console.log('phase           seconds  web process (x size)  shell (x size)');
  const line = (name, p) => console.log(`${name.padEnd(15)} ${p.seconds.toFixed(1).padStart(7)}  ${mb(p.web).padStart(10)} (${ratio(p.web, size)})  ${mb(p.shell).padStart(9)} (${ratio(p.shell, size)})`);
  line('upload', local.upload);
  line('local save', local.save);
  line('upload again', cloud.upload);
  line('cloud save', cloud.save);
  console.log(`chunked upload: ${local.upload.seconds.toFixed(1)} s in the program, ${reference.toFixed(1)} s by curl (ratio ${(local.upload.seconds / reference).toFixed(2)})`);
  const uploadRatio = local.upload.seconds / reference;
  recordFigure({
    figure: `import: chunked upload of ${mb(size)}`,
    measured: `${local.upload.seconds.toFixed(1)} s`,
    reference: `curl posting the same chunks ${reference.toFixed(1)} s`,
    ratio: uploadRatio,
    target: '<= 1.3x',
    met: uploadRatio <= 1.3,
  });
  for (const [figure, grown] of [
    ['import: web process growth during the chunked upload', local.upload.web],
    ['import: shell growth during the chunked upload', local.upload.shell],
    ['import: web process growth during the cloud save', cloud.save.web],
  ]) {
    recordFigure({ figure, measured: mb(grown), reference: `the file ${mb(size)}`, ratio: grown / size, target: '<= 0.1x', met: grown / size <= 0.1 });
  }
} finally {
  await program.stop();
  await service.close();
}
