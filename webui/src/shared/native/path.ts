// The user's folders and path arithmetic, answered natively so separators and folders are the
// system's own.
import { invoke } from './core';

export type BaseDirectory =
  | 'home'
  | 'desktop'
  | 'document'
  | 'download'
  | 'audio'
  | 'picture'
  | 'video'
  | 'appData'
  | 'appConfig'
  | 'appCache'
  | 'appLocalData'
  | 'appLog'
  | 'resource'
  | 'temp';

export function baseDir(directory: BaseDirectory): Promise<string> {
  return invoke('path.resolve_directory', { directory });
}
export const homeDir = () => baseDir('home');
export const desktopDir = () => baseDir('desktop');
export const documentDir = () => baseDir('document');
export const downloadDir = () => baseDir('download');
export const audioDir = () => baseDir('audio');
export const pictureDir = () => baseDir('picture');
export const appDataDir = () => baseDir('appData');
export const resourceDir = () => baseDir('resource');
export const tempDir = () => baseDir('temp');

export function join(...paths: string[]): Promise<string> {
  return invoke('path.join', { paths });
}
// Against the current folder when the first part is not absolute; '..' and '.' resolved.
export function resolve(...paths: string[]): Promise<string> {
  return invoke('path.resolve', { paths });
}
export function normalize(path: string): Promise<string> {
  return invoke('path.normalize', { path });
}
export function dirname(path: string): Promise<string> {
  return invoke('path.dirname', { path });
}
export function extname(path: string): Promise<string> {
  return invoke('path.extname', { path });
}
export function basename(path: string, ext?: string): Promise<string> {
  return invoke('path.basename', { path, ext: ext ?? null });
}
export function isAbsolute(path: string): Promise<boolean> {
  return invoke('path.is_absolute', { path });
}
export const sep = '/';
