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

// The operations the page calls, and no more: a class keeps every method in the bundle, called
// or not.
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
  // Closes without close-request handling.
  destroy(): Promise<void> {
    return this.call('destroy');
  }
  // Call from a mousedown on a drag region: moves the window with the pointer.
  startDragging(): Promise<void> {
    return this.call('start_dragging');
  }

  // Queries
  isVisible(): Promise<boolean> {
    return this.call('is_visible');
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
