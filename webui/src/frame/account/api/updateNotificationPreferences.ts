import { apiClient } from '../../session/api/apiClient';
import { unwrapData } from '../../session/utils/unwrapData';
import type { NotificationPreferences } from './fetchNotificationPreferences';

export async function updateNotificationPreferences(enabled: boolean): Promise<NotificationPreferences> {
  const response = await apiClient.put('/auth/notification-preferences', { email_notifications: enabled });
  return unwrapData<NotificationPreferences>(response.data);
}
