// The system's file and message dialogs. A file picked in an open dialog may then be read by this
// window's fs calls wherever it lies.
import { invoke } from './core';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export type MessageKind = 'info' | 'warning' | 'error';

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
  cancelLabel?: string;
}

// null when cancelled; a list when `multiple`.
export function open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function open(options?: OpenDialogOptions): Promise<string | null>;
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke('dialog.open', {
    title: options.title ?? null,
    default_path: options.defaultPath ?? null,
    filters: options.filters ?? [],
    multiple: options.multiple ?? false,
    directory: options.directory ?? false,
  });
}

// The chosen path, or null when cancelled.
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke('dialog.save', {
    title: options.title ?? null,
    default_path: options.defaultPath ?? null,
    filters: options.filters ?? [],
  });
}

function showMessage(message: string, options: MessageOptions, buttons: 'ok' | 'ok_cancel' | 'yes_no'): Promise<boolean> {
  return invoke('dialog.message', {
    message,
    title: options.title ?? null,
    kind: options.kind ?? 'info',
    buttons,
    ok_label: options.okLabel ?? null,
    cancel_label: options.cancelLabel ?? null,
  });
}

export async function message(text: string, options: MessageOptions = {}): Promise<void> {
  await showMessage(text, options, 'ok');
}
// true for Yes.
export function ask(text: string, options: MessageOptions = {}): Promise<boolean> {
  return showMessage(text, options, 'yes_no');
}
// true for OK.
export function confirm(text: string, options: MessageOptions = {}): Promise<boolean> {
  return showMessage(text, options, 'ok_cancel');
}
