// Hands addresses and files to the system: only e-mail, telephone and web addresses and the
// system's settings pages are opened.
import { invoke } from './core';

export function openUrl(url: string | URL): Promise<void> {
  return invoke('opener.open_url', { url: String(url) });
}
// Shows the file in the system's file manager.
export function revealItemInDir(path: string): Promise<void> {
  return invoke('opener.reveal_item_in_dir', { path });
}
// Refused by the permission tables in every window.
export function openPath(path: string): Promise<void> {
  return invoke('opener.open_path', { path });
}
