import * as v from 'valibot';
import { apiClient } from '../../../shared/session/api/apiClient';
import { readAnswer } from '../../../shared/session/utils/readAnswer';
import { userSchema, type User } from '../../../shared/session/types';
import type { CodePurpose } from './requestLogin';

export interface SignInResult {
  token: string;
  user: User;
}

/** `code` stays a text so leading zeros survive. */
export async function verifyOtp(email: string, code: string, purpose: CodePurpose): Promise<SignInResult> {
  const response = await apiClient.post('/auth/verify-otp', { email, otp_code: code, purpose });
  return readAnswer(v.object({ token: v.pipe(v.string(), v.nonEmpty()), user: userSchema }), response.data) as SignInResult;
}
