// Web views: one per window here, labelled as its window.
import { currentWindowLabel, invoke } from './core';
import type { PhysicalPosition, PhysicalSize } from './window';

export function getAllWebviews(): Promise<string[]> {
  return invoke('webview.list');
}
export function webviewPosition(label = currentWindowLabel()): Promise<PhysicalPosition> {
  return invoke('webview.position', { label });
}
export function webviewSize(label = currentWindowLabel()): Promise<PhysicalSize> {
  return invoke('webview.size', { label });
}
export function toggleDevtools(label = currentWindowLabel()): Promise<void> {
  return invoke('webview.toggle_devtools', { label });
}
// Has the web process collect the garbage of every view now, rather than whenever something next
// allocates: for a page that has just let go of a large object graph. Never fails.
export function collectGarbage(): Promise<void> {
  return invoke<void>('webview.collect_garbage').catch(() => undefined);
}
