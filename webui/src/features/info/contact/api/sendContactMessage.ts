import { apiClient } from '../../../../shared/session/api/apiClient';

/** Posts the feedback form; the answer's body is not read. */
export async function sendContactMessage(name: string, email: string, message: string, type: string, phone: string): Promise<void> {
  const trimmedPhone = phone.trim();
  await apiClient.post('/contact', {
    name,
    email,
    message,
    platform: 'DESKTOP',
    type: type.toUpperCase(),
    ...(trimmedPhone ? { phone: trimmedPhone } : {}),
  });
}
