// The tray icon. Its clicks arrive as TRAY_EVENT.
import { invoke, listen, Resource, type UnlistenFn } from './core';
import type { Image } from './image';
import type { Menu } from './menu';

export const TRAY_EVENT = 'tray://event';

// The shell reports clicks when the button is released.
export interface TrayIconEvent {
  id: string;
  type: 'Click' | 'DoubleClick' | 'Enter' | 'Leave';
  button?: 'Left' | 'Right' | 'Middle';
  buttonState?: 'Up' | 'Down';
  position?: { x: number; y: number };
}

export interface TrayIconOptions {
  id?: string;
  icon?: Image;
  menu?: Menu;
  tooltip?: string;
  title?: string;
  showMenuOnLeftClick?: boolean;
  action?: (event: TrayIconEvent) => void;
}

export class TrayIcon extends Resource {
  private constructor(rid: number, readonly id: string, private unlisten?: UnlistenFn) {
    super(rid);
  }

  static async new(options: TrayIconOptions = {}): Promise<TrayIcon> {
    const [rid, id] = await invoke<[number, string]>('tray.new', {
      options: {
        id: options.id ?? null,
        icon: options.icon?.rid ?? null,
        menu: options.menu?.rid ?? null,
        tooltip: options.tooltip ?? null,
        title: options.title ?? null,
        show_menu_on_left_click: options.showMenuOnLeftClick ?? true,
      },
    });
    const action = options.action;
    const unlisten = action
      ? await listen<TrayIconEvent>(TRAY_EVENT, (e) => {
          if (e.payload.id === id) action(e.payload);
        })
      : undefined;
    return new TrayIcon(rid, id, unlisten);
  }

  static async getById(id: string): Promise<TrayIcon | null> {
    const rid = await invoke<number | null>('tray.get_by_id', { id });
    return rid === null ? null : new TrayIcon(rid, id);
  }
  static removeById(id: string): Promise<void> {
    return invoke('tray.remove_by_id', { id });
  }

  setIcon(icon: Image | null): Promise<void> {
    return invoke('tray.set_icon', { rid: this.rid, icon: icon?.rid ?? null });
  }
  setMenu(menu: Menu | null): Promise<void> {
    return invoke('tray.set_menu', { rid: this.rid, menu: menu?.rid ?? null });
  }
  setTooltip(tooltip: string | null): Promise<void> {
    return invoke('tray.set_tooltip', { rid: this.rid, tooltip });
  }
  setTitle(title: string | null): Promise<void> {
    return invoke('tray.set_title', { rid: this.rid, title });
  }
  setVisible(visible: boolean): Promise<void> {
    return invoke('tray.set_visible', { rid: this.rid, visible });
  }
  setShowMenuOnLeftClick(value: boolean): Promise<void> {
    return invoke('tray.set_show_menu_on_left_click', { rid: this.rid, value });
  }
  setIconWithAsTemplate(icon: Image | null, asTemplate: boolean): Promise<void> {
    return invoke('tray.set_icon_with_as_template', { rid: this.rid, icon: icon?.rid ?? null, asTemplate });
  }
  // Template icons are a macOS notion; elsewhere this does nothing.
  setIconAsTemplate(asTemplate: boolean): Promise<void> {
    return invoke('tray.set_icon_as_template', { rid: this.rid, asTemplate });
  }
  // The icon reaches the panel as pixels, so no icon file is written there.
  setTempDirPath(path: string | null): Promise<void> {
    return invoke('tray.set_temp_dir_path', { rid: this.rid, path });
  }
  async close(): Promise<void> {
    this.unlisten?.();
    await super.close();
  }
}
