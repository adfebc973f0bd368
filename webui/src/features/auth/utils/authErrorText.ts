import { isAxiosError } from '../../../shared/session/api/isAxiosError';

export type AuthAction = 'Login' | 'Register' | 'Verify OTP' | 'Resend OTP';

export const AUTH_ACTION_TEXTS: Record<AuthAction, string> = {
  Login: "We couldn't log you in. Please check your email and try again.",
  Register: "We couldn't create your account. Please check your details and try again.",
  'Verify OTP': 'The verification code you entered is incorrect or has expired.',
  'Resend OTP': "We couldn't send a new code. Please wait a moment and try again.",
};

export const AUTH_STATUS_TEXTS = {
  RATE_LIMIT_EXCEEDED: "You've made too many requests. Please wait a moment.",
  NETWORK_ERROR: 'Connection failed. Please check your internet and try again.',
  TIMEOUT: 'The server is taking too long to respond. Please try again.',
  INTERNAL_SERVER_ERROR: 'Our servers are having a momentary issue. Please try again later.',
  ACCOUNT_NOT_CREATED: 'Email is not registered. Please register or login through a different account.',
} as const;

export const SESSION_EXPIRED_TEXT = 'Your session has expired. Please log in again.';

interface SignInErrorBody {
  message?: unknown;
  data?: { error_code?: unknown; details?: unknown } | null;
}

function asText(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** The text shown for a failed sign-in call. */
export function authErrorText(action: AuthAction, error: unknown): string {
  let text = AUTH_ACTION_TEXTS[action];
  if (isAxiosError(error)) {
    const status = error.response?.status;
    const raw: unknown = error.response?.data;
    const body: SignInErrorBody = raw !== null && typeof raw === 'object' ? (raw as SignInErrorBody) : {};
    const inner = body.data !== null && typeof body.data === 'object' ? body.data : {};
    const code = asText(inner.error_code);
    const message = asText(body.message) || asText(error.message);
    const lower = message.toLowerCase();

    if (status === 401) text = SESSION_EXPIRED_TEXT;
    else if (status === 429) text = AUTH_STATUS_TEXTS.RATE_LIMIT_EXCEEDED;
    else if (status === 403) text = message || text;
    else if (status !== undefined && status >= 500) text = AUTH_STATUS_TEXTS.INTERNAL_SERVER_ERROR;
    else if (Object.hasOwn(AUTH_STATUS_TEXTS, code)) text = AUTH_STATUS_TEXTS[code as keyof typeof AUTH_STATUS_TEXTS];
    else if (lower.includes('network error')) text = AUTH_STATUS_TEXTS.NETWORK_ERROR;
    else if (lower.includes('timeout') || error.code === 'ECONNABORTED') text = AUTH_STATUS_TEXTS.TIMEOUT;

    const details = asText(inner.details);
    if (details && details.length < 100 && action !== 'Verify OTP') text = details;
    return text;
  }
  if (error instanceof Error && error.message) return error.message;
  return text;
}
