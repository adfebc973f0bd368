// Links of the program's URL schemes that started it or reached it from a second launch.
import { invoke, listen, type UnlistenFn } from './core';

export const NEW_URL_EVENT = 'deep-link://new-url';

// The current links, or null when the program was started without one.
export function getCurrent(): Promise<string[] | null> {
  return invoke('deep_link.get_current');
}

export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>(NEW_URL_EVENT, (e) => handler(e.payload));
}
