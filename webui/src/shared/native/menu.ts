// Native menus (tray, window and context menus). Item clicks arrive as MENU_EVENT with the item's
// id; a check item's mark flips before the click is reported. Only the operations the page calls:
// a class keeps every method in the bundle, called or not.
import { invoke, listen, Resource } from './core';

export const MENU_EVENT = 'menu://click';

export interface MenuItemOptions {
  id?: string;
  text: string;
  enabled?: boolean;
  accelerator?: string;
  action?: (id: string) => void;
}

export interface CheckMenuItemOptions extends MenuItemOptions {
  checked?: boolean;
}

export type MenuItemKind = 'item' | 'check' | 'separator' | 'submenu';

const actions = new Map<string, (id: string) => void>();
let listening: Promise<unknown> | null = null;

function ensureListening(): Promise<unknown> {
  listening ??= listen<{ id: string }>(MENU_EVENT, (e) => actions.get(e.payload.id)?.(e.payload.id));
  return listening;
}

async function create(kind: MenuItemKind, options: Partial<CheckMenuItemOptions> & { items?: MenuEntry[] }): Promise<number> {
  if (options.action) {
    await ensureListening();
  }
  const rid = await invoke<[number, string]>('menu.new', {
    kind,
    options: {
      id: options.id ?? null,
      text: options.text ?? null,
      enabled: options.enabled ?? true,
      accelerator: options.accelerator ?? null,
      checked: options.checked ?? null,
      items: (options.items ?? []).map((item) => [item.rid, item.kind]),
    },
  });
  if (options.action) actions.set(rid[1], options.action);
  return rid[0];
}

abstract class MenuEntry extends Resource {
  abstract readonly kind: MenuItemKind;
  constructor(rid: number, readonly id: string) {
    super(rid);
  }
}

export class MenuItem extends MenuEntry {
  readonly kind: MenuItemKind = 'item';
  static async new(options: MenuItemOptions): Promise<MenuItem> {
    return new MenuItem(await create('item', options), options.id ?? '');
  }
}

export class CheckMenuItem extends MenuItem {
  readonly kind: MenuItemKind = 'check';
  static async new(options: CheckMenuItemOptions): Promise<CheckMenuItem> {
    return new CheckMenuItem(await create('check', options), options.id ?? '');
  }
  isChecked(): Promise<boolean> {
    return invoke('menu.is_checked', { rid: this.rid, kind: this.kind });
  }
  setChecked(checked: boolean): Promise<void> {
    return invoke('menu.set_checked', { rid: this.rid, kind: this.kind, checked });
  }
}

export class PredefinedMenuItem extends MenuEntry {
  readonly kind: MenuItemKind = 'separator';
  static async separator(): Promise<PredefinedMenuItem> {
    return new PredefinedMenuItem(await create('separator', {}), '');
  }
}

export class Menu extends MenuEntry {
  readonly kind: MenuItemKind = 'submenu';
  static async new(options: { id?: string; items?: MenuEntry[] } = {}): Promise<Menu> {
    return new Menu(await create('submenu', options), options.id ?? '');
  }
}

