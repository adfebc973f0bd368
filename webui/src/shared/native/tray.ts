// The tray icon. Its clicks arrive as TRAY_EVENT. Only the operations the page calls: a class
// keeps every method in the bundle, called or not.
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

  async close(): Promise<void> {
    this.unlisten?.();
    await super.close();
  }
}
