// Launch at login (main window only): the program starts with the session, with no arguments.
import { invoke } from './core';

export function enable(): Promise<void> {
  return invoke('autostart.enable');
}
export function disable(): Promise<void> {
  return invoke('autostart.disable');
}
export function isEnabled(): Promise<boolean> {
  return invoke('autostart.is_enabled');
}
