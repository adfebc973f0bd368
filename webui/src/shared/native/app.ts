// The application's own information.
import { invoke } from './core';
import { Image } from './image';

export function getName(): Promise<string> {
  return invoke('app.name');
}
export function getVersion(): Promise<string> {
  return invoke('app.version');
}
export function getIdentifier(): Promise<string> {
  return invoke('app.identifier');
}
export function getFrameworkVersion(): Promise<string> {
  return invoke('app.framework_version');
}
export function getBundleType(): Promise<string | null> {
  return invoke('app.bundle_type');
}
export function supportsMultipleWindows(): Promise<boolean> {
  return invoke('app.supports_multiple_windows');
}
// The manifest's default window icon as an image resource (32 x 32 RGBA).
export async function defaultWindowIcon(): Promise<Image | null> {
  const rid = await invoke<number | null>('app.default_window_icon');
  return rid === null ? null : new Image(rid);
}
