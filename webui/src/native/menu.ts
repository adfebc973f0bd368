// Native menus (tray, window and context menus). Item clicks arrive as MENU_EVENT with the item's
// id; a check item's mark flips before the click is reported. Without a global menu bar the
// application menu is every window's menu.
import { currentWindowLabel, invoke, listen, Resource } from './core';
import type { Image } from './image';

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
  text(): Promise<string> {
    return invoke('menu.text', { rid: this.rid, kind: this.kind });
  }
  setText(text: string): Promise<void> {
    return invoke('menu.set_text', { rid: this.rid, kind: this.kind, text });
  }
  isEnabled(): Promise<boolean> {
    return invoke('menu.is_enabled', { rid: this.rid, kind: this.kind });
  }
  setEnabled(enabled: boolean): Promise<void> {
    return invoke('menu.set_enabled', { rid: this.rid, kind: this.kind, enabled });
  }
  setAccelerator(accelerator: string | null): Promise<void> {
    return invoke('menu.set_accelerator', { rid: this.rid, kind: this.kind, accelerator });
  }
  setIcon(icon: Image | null): Promise<void> {
    return invoke('menu.set_icon', { rid: this.rid, kind: this.kind, icon: icon?.rid ?? null });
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
  static async default(): Promise<Menu> {
    const [rid, id] = await invoke<[number, string]>('menu.create_default');
    return new Menu(rid, id);
  }
  append(items: MenuEntry | MenuEntry[]): Promise<void> {
    return invoke('menu.append', { rid: this.rid, items: entries(items) });
  }
  prepend(items: MenuEntry | MenuEntry[]): Promise<void> {
    return invoke('menu.prepend', { rid: this.rid, items: entries(items) });
  }
  insert(items: MenuEntry | MenuEntry[], position: number): Promise<void> {
    return invoke('menu.insert', { rid: this.rid, items: entries(items), position });
  }
  remove(item: MenuEntry): Promise<void> {
    return invoke('menu.remove', { rid: this.rid, item: [item.rid, item.kind] });
  }
  removeAt(position: number): Promise<void> {
    return invoke('menu.remove_at', { rid: this.rid, position });
  }
  items(): Promise<[number, MenuItemKind][]> {
    return invoke('menu.items', { rid: this.rid });
  }
  get(id: string): Promise<[number, MenuItemKind] | null> {
    return invoke('menu.get', { rid: this.rid, id });
  }
  popup(at?: { x: number; y: number }, window = currentWindowLabel()): Promise<void> {
    return invoke('menu.popup', { rid: this.rid, at: at ?? null, window });
  }
  setAsAppMenu(): Promise<void> {
    return invoke('menu.set_as_app_menu', { rid: this.rid });
  }
  setAsWindowMenu(window = currentWindowLabel()): Promise<void> {
    return invoke('menu.set_as_window_menu', { rid: this.rid, window });
  }
  // Help and window-list menus exist on macOS only; elsewhere these do nothing.
  setAsHelpMenuForNSApp(): Promise<void> {
    return invoke('menu.set_as_help_menu', { rid: this.rid });
  }
  setAsWindowsMenuForNSApp(): Promise<void> {
    return invoke('menu.set_as_windows_menu', { rid: this.rid });
  }
}

function entries(items: MenuEntry | MenuEntry[]): [number, MenuItemKind][] {
  return (Array.isArray(items) ? items : [items]).map((item) => [item.rid, item.kind]);
}
