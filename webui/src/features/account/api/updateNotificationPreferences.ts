import { apiClient } from '../../../shared/session/api/apiClient';
import { readAnswer } from '../../../shared/session/utils/readAnswer';
import { preferencesSchema, type NotificationPreferences } from './fetchNotificationPreferences';

export async function updateNotificationPreferences(enabled: boolean): Promise<NotificationPreferences> {
  const response = await apiClient.put('/auth/notification-preferences', { email_notifications: enabled });
  return readAnswer(preferencesSchema, response.data);
}
