// Desktop notifications. The desktop asks for no permission, so the permission calls answer
// "granted"; pending lists, channels and action types exist on mobile systems only and answer
// empty here.
import { invoke } from './core';

export type Permission = 'granted' | 'denied' | 'default';

export interface Options {
  title: string;
  body?: string;
  icon?: string;
}

export function isPermissionGranted(): Promise<boolean> {
  return invoke('notification.is_permission_granted');
}
export function requestPermission(): Promise<Permission> {
  return invoke('notification.request_permission');
}
export function permissionState(): Promise<Permission> {
  return invoke('notification.permission_state');
}
// Answers once the desktop has taken the notification; rejects when it cannot be shown (no
// notification service, say), so the caller can show the words itself.
export function sendNotification(options: Options | string): Promise<void> {
  const value = typeof options === 'string' ? { title: options } : options;
  return invoke('notification.notify', { options: value });
}
export function sendNotifications(list: Options[]): Promise<void> {
  return invoke('notification.batch', { notifications: list });
}
export function pending(): Promise<unknown[]> {
  return invoke('notification.get_pending');
}
export function active(): Promise<unknown[]> {
  return invoke('notification.get_active');
}
export function channels(): Promise<unknown[]> {
  return invoke('notification.list_channels');
}
