import { defaultWindowIcon } from '../../shared/native/app';
import { Menu, MenuItem } from '../../shared/native/menu';
import { TrayIcon, type TrayIconEvent } from '../../shared/native/tray';
import { getCurrentWindow } from '../../shared/native/window';
import { toggleFloater } from '../../features/take/events/floaterWindows';
import { quitApp } from './quitApp';
import { loggableError } from '../../shared/kit/loggableError';

let built = false;

async function showMain(): Promise<void> {
  const main = getCurrentWindow();
  await main.show();
  await main.setFocus();
}

function logFailure(action: string) {
  return (error: unknown) => console.error(`[tray] ${action} failed:`, loggableError(error));
}

/** Main window only: the tray icon with Show, the floating-widget toggle and Quit. */
export async function setupTray(): Promise<void> {
  if (built) return;
  built = true;
  const menu = await Menu.new({
    items: [
      await MenuItem.new({ id: 'show', text: 'Show', action: () => void showMain().catch(logFailure('show')) }),
      await MenuItem.new({
        id: 'toggle-floater',
        text: 'Show/hide floating widget',
        action: () => void toggleFloater().catch(logFailure('toggle floating widget')),
      }),
      await MenuItem.new({ id: 'quit', text: 'Quit', action: () => void quitApp() }),
    ],
  });
  const icon = await defaultWindowIcon();
  await TrayIcon.new({
    ...(icon ? { icon } : {}),
    menu,
    showMenuOnLeftClick: false,
    // The shell reports a click when the button is released.
    action: (event: TrayIconEvent) => {
      if (event.type === 'Click' && event.button === 'Left') {
        void showMain().catch(logFailure('show'));
      }
    },
  });
}

/** Tests only. */
export function resetTrayForTests(): void {
  built = false;
}
