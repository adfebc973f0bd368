// Ending and restarting the program.
import { invoke } from './core';

export async function exit(code = 0): Promise<void> {
  await invoke('process.exit', { code });
}
export async function relaunch(): Promise<void> {
  await invoke('process.restart');
}
