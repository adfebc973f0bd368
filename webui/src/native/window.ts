// Windows of the manifest ("main", "floater"), addressed by label.
import { currentWindowLabel, invoke, listen, type UnlistenFn } from './core';

export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface PhysicalSize {
  width: number;
  height: number;
}
export interface Monitor {
  name: string | null;
  position: PhysicalPosition;
  size: PhysicalSize;
  scaleFactor: number;
}

export interface CloseRequestedEvent {
  preventDefault(): void;
  readonly defaultPrevented: boolean;
}

export const CLOSE_REQUESTED_EVENT = 'window://close-requested';
export const FOCUS_CHANGED_EVENT = 'window://focus-changed';

export class NativeWindow {
  constructor(readonly label: string) {}

  private call<T>(op: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`window.${op}`, { label: this.label, ...args });
  }

  // Actions
  show(): Promise<void> {
    return this.call('show');
  }
  hide(): Promise<void> {
    return this.call('hide');
  }
  setFocus(): Promise<void> {
    return this.call('set_focus');
  }
  // Logical pixels.
  setSize(size: { width: number; height: number }): Promise<void> {
    return this.call('set_size', size);
  }
  setPosition(position: { x: number; y: number }): Promise<void> {
    return this.call('set_position', position);
  }
  center(): Promise<void> {
    return this.call('center');
  }
  setAlwaysOnTop(alwaysOnTop: boolean): Promise<void> {
    return this.call('set_always_on_top', { value: alwaysOnTop });
  }
  // Runs the window's close-request handling: a page that listens with onCloseRequested decides.
  close(): Promise<void> {
    return this.call('close');
  }
  // Closes without close-request handling.
  destroy(): Promise<void> {
    return this.call('destroy');
  }
  // Call from a mousedown on a drag region: moves the window with the pointer.
  startDragging(): Promise<void> {
    return this.call('start_dragging');
  }
  toggleMaximizeFromDragRegion(): Promise<void> {
    return this.call('internal_toggle_maximize');
  }
  // Refused by the permission tables in every window; kept so callers get the shell's answer.
  maximize(): Promise<void> {
    return this.call('maximize');
  }
  minimize(): Promise<void> {
    return this.call('minimize');
  }
  setTitle(title: string): Promise<void> {
    return this.call('set_title', { value: title });
  }

  // Queries
  title(): Promise<string> {
    return this.call('title');
  }
  theme(): Promise<'light' | 'dark' | null> {
    return this.call('theme');
  }
  scaleFactor(): Promise<number> {
    return this.call('scale_factor');
  }
  innerPosition(): Promise<PhysicalPosition> {
    return this.call('inner_position');
  }
  outerPosition(): Promise<PhysicalPosition> {
    return this.call('outer_position');
  }
  innerSize(): Promise<PhysicalSize> {
    return this.call('inner_size');
  }
  outerSize(): Promise<PhysicalSize> {
    return this.call('outer_size');
  }
  isVisible(): Promise<boolean> {
    return this.call('is_visible');
  }
  isFocused(): Promise<boolean> {
    return this.call('is_focused');
  }
  isMaximized(): Promise<boolean> {
    return this.call('is_maximized');
  }
  isMinimized(): Promise<boolean> {
    return this.call('is_minimized');
  }
  isFullscreen(): Promise<boolean> {
    return this.call('is_fullscreen');
  }
  isDecorated(): Promise<boolean> {
    return this.call('is_decorated');
  }
  isResizable(): Promise<boolean> {
    return this.call('is_resizable');
  }
  isMaximizable(): Promise<boolean> {
    return this.call('is_maximizable');
  }
  isMinimizable(): Promise<boolean> {
    return this.call('is_minimizable');
  }
  isClosable(): Promise<boolean> {
    return this.call('is_closable');
  }
  isEnabled(): Promise<boolean> {
    return this.call('is_enabled');
  }
  isAlwaysOnTop(): Promise<boolean> {
    return this.call('is_always_on_top');
  }
  currentMonitor(): Promise<Monitor | null> {
    return this.call('current_monitor');
  }

  // Events of this window. The handler of a close request may call preventDefault() (also
  // after awaiting); otherwise the window is destroyed once every handler has finished.
  async onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<UnlistenFn> {
    return listen<{ label: string }>(CLOSE_REQUESTED_EVENT, async (e) => {
      if (e.payload.label !== this.label) return;
      let prevented = false;
      const event: CloseRequestedEvent = {
        preventDefault: () => {
          prevented = true;
        },
        get defaultPrevented() {
          return prevented;
        },
      };
      await handler(event);
      if (!prevented) await this.destroy();
    });
  }

  // focused: true when the window gained the input focus, false when it lost it.
  onFocusChanged(handler: (focused: boolean) => void): Promise<UnlistenFn> {
    return listen<{ label: string; focused: boolean }>(FOCUS_CHANGED_EVENT, (e) => {
      if (e.payload.label === this.label) handler(e.payload.focused);
    });
  }
}

export function getCurrentWindow(): NativeWindow {
  return new NativeWindow(currentWindowLabel());
}

export async function getAllWindows(): Promise<NativeWindow[]> {
  const labels = await invoke<string[]>('window.list');
  return labels.map((label) => new NativeWindow(label));
}

// null when no window has that label.
export async function getWindowByLabel(label: string): Promise<NativeWindow | null> {
  const labels = await invoke<string[]>('window.list');
  return labels.includes(label) ? new NativeWindow(label) : null;
}

export function primaryMonitor(): Promise<Monitor | null> {
  return invoke('window.primary_monitor');
}
export function availableMonitors(): Promise<Monitor[]> {
  return invoke('window.available_monitors');
}
export function cursorPosition(): Promise<PhysicalPosition> {
  return invoke('window.cursor_position');
}
