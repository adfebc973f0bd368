import { showWindowNotice, windowNoticeTopicPassed } from '../../../shared/kit/WindowNotices';
import { sendNotification } from '../../../shared/native/notification';

/**
 * A desktop notification; where the desktop cannot show one, the same words show in the window.
 * Notices about one `topic` (a recording's id) follow each other there rather than pile up.
 */
export async function notify(title: string, body: string, topic?: string): Promise<void> {
  try {
    await sendNotification({ title, body });
  } catch (error) {
    console.error('[recording] notification failed:', error);
    showWindowNotice(title, body, topic);
  }
}

/** What was said about `topic` no longer holds (the take was stopped or discarded). */
export const noticesPassed = (topic: string) => windowNoticeTopicPassed(topic);
