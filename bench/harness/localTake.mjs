// A signed-in program with a long local recording in its home, registered as a local save does.
import { mkdir, open, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { startProgram } from '../../tests/e2e/harness/program.mjs';
import { wavHeader } from '../../tests/e2e/harness/recording.mjs';
import { SERVICE, createUser, signIn } from '../../tests/e2e/harness/service.mjs';

// A tone of `seconds`, written a second at a time.
export async function writeTone(file, seconds) {
  const second = Buffer.alloc(32_000);
  for (let i = 0; i < 16_000; i++) second.writeInt16LE(Math.round(6000 * Math.sin((2 * Math.PI * 440 * i) / 16_000)), i * 2);
  const handle = await open(file, 'w');
  try {
    await handle.write(wavHeader(seconds * 32_000, 16_000));
    for (let s = 0; s < seconds; s++) await handle.write(second);
  } finally {
    await handle.close();
  }
  return 44 + seconds * 32_000;
}

export async function registerLocal(account, home, { audioSeconds, transcript, title = 'Benchmark take' }) {
  const id = crypto.randomUUID();
  const folder = path.join(home, 'Downloads', 'Zorpavello', String(account.user.id), id);
  await mkdir(folder, { recursive: true });
  const wav = path.join(folder, 'recording.wav');
  const wavBytes = await writeTone(wav, audioSeconds);
  await writeFile(path.join(folder, 'transcript.json'), JSON.stringify(transcript));
  const response = await fetch(`${SERVICE}/api/database/upload`, {
    method: 'POST',
    headers: { authorization: `Bearer ${account.token}`, 'content-type': 'application/json' },
    body: JSON.stringify({
      id, file_name: title, file_tags: '', file_url: wav, duration: audioSeconds, language: 'english',
      transcript_location: path.join(folder, 'transcript.json'), recording_type: 'live',
    }),
  });
  if (!response.ok) throw new Error(`registration: ${response.status} ${await response.text()}`);
  return { id, wav, wavBytes };
}

export async function signedInProgram(service) {
  const account = await createUser(service);
  const program = await startProgram();
  await signIn(program.driver, service, account.email);
  await program.driver.manage().setTimeouts({ script: 600_000 });
  return { account, program };
}

