// Moving between the main window and the floating bar.
import { getCurrentWindow, getWindowByLabel } from '../../../shared/native/window';

export const MAIN_WINDOW_LABEL = 'main';
export const FLOATER_WINDOW_LABEL = 'floater';

export function getFloaterWindow() {
  return getWindowByLabel(FLOATER_WINDOW_LABEL);
}

export async function hideFloater(): Promise<void> {
  try {
    const floater = await getFloaterWindow();
    if (floater) await floater.hide();
  } catch (error) {
    console.error('[floater] hide failed:', error);
  }
}

export async function hideFloaterIfMainVisible(): Promise<void> {
  try {
    const main = await getWindowByLabel(MAIN_WINDOW_LABEL);
    if (main && (await main.isVisible())) await hideFloater();
  } catch (error) {
    console.error('[floater] hideFloaterIfMainVisible failed:', error);
  }
}

export async function toggleFloater(): Promise<void> {
  const floater = await getFloaterWindow();
  if (!floater) return;
  if (await floater.isVisible()) {
    await floater.hide();
    return;
  }
  await floater.show();
  await floater.setFocus();
}

export async function minimizeMainToFloater(): Promise<void> {
  try {
    const floater = await getFloaterWindow();
    if (!floater) {
      console.error('[floater] minimizeMainToFloater: floater window not found — leaving main window open');
      return;
    }
    await floater.show();
    await floater.setFocus();
    if (!(await floater.isVisible())) {
      console.error('[floater] minimizeMainToFloater: floater did not become visible — leaving main window open');
      return;
    }
  } catch (error) {
    console.error('[floater] minimizeMainToFloater: failed to show floater — leaving main window open:', error);
    return;
  }
  await getCurrentWindow().hide();
}

export async function showMainWindow(): Promise<void> {
  const main = await getWindowByLabel(MAIN_WINDOW_LABEL);
  if (!main) return;
  await main.show();
  await main.setFocus();
}

export async function restoreMainWindow(): Promise<void> {
  await showMainWindow();
  await getCurrentWindow().hide();
}
