// Desktop notifications.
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
export function sendNotification(options: Options | string): Promise<void> {
  const value = typeof options === 'string' ? { title: options } : options;
  return invoke('notification.notify', { options: value });
}
