import * as v from 'valibot';
import { apiClient } from '../../../shared/session/api/apiClient';
import { readAnswer } from '../../../shared/session/utils/readAnswer';

export interface NotificationPreferences {
  /** The user receives action item reminders by e-mail. */
  email_notifications: boolean;
}

export const preferencesSchema = v.object({ email_notifications: v.boolean() });

export async function fetchNotificationPreferences(): Promise<NotificationPreferences> {
  const response = await apiClient.get('/auth/notification-preferences');
  return readAnswer(preferencesSchema, response.data);
}
