import { showWindowNotice } from '../../../shared/kit/WindowNotices';
import { sendNotification } from '../../../shared/native/notification';

/** A desktop notification; where the desktop cannot show one, the same words show in the window. */
export async function notify(title: string, body: string): Promise<void> {
  try {
    await sendNotification({ title, body });
  } catch (error) {
    console.error('[recording] notification failed:', error);
    showWindowNotice(title, body);
  }
}
