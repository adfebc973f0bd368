import { apiClient } from '../../../shared/session/api/apiClient';
import type { CodePurpose } from './requestLogin';

export async function resendOtp(email: string, purpose: CodePurpose): Promise<void> {
  await apiClient.post('/auth/resend-otp', { email, purpose });
}
