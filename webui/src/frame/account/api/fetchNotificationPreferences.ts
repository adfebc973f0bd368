import { apiClient } from '../../session/api/apiClient';
import { unwrapData } from '../../session/utils/unwrapData';

export interface NotificationPreferences {
  /** The user receives action item reminders by e-mail. */
  email_notifications: boolean;
}

export async function fetchNotificationPreferences(): Promise<NotificationPreferences> {
  const response = await apiClient.get('/auth/notification-preferences');
  return unwrapData<NotificationPreferences>(response.data);
}
