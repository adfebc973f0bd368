import { AxiosError, AxiosHeaders } from 'axios';
import { authErrorText, type AuthAction } from './authErrorText';
import { formatCountdown, validateEmail } from './validateEmail';

function answered(status: number, data: unknown): AxiosError {
  const config = { headers: new AxiosHeaders() };
  return new AxiosError(`Request failed with status code ${status}`, 'ERR_BAD_REQUEST', config, {}, {
    status, statusText: '', data, headers: {}, config,
  });
}

const long = 'x'.repeat(100);

describe('authErrorText', () => {
  it.each<[string, AuthAction, unknown, string]>([
    ['401 says the session expired', 'Login', answered(401, {}), 'Your session has expired. Please log in again.'],
    ['401 with short details shows the details', 'Login', answered(401, { data: { details: 'Blocked' } }), 'Blocked'],
    ['429', 'Resend OTP', answered(429, {}), "You've made too many requests. Please wait a moment."],
    ['403 shows the message', 'Login', answered(403, { message: 'Account suspended' }), 'Account suspended'],
    ['403 without message falls back to the client message', 'Login', answered(403, null), 'Request failed with status code 403'],
    ['403 short details win', 'Register', answered(403, { message: 'No', data: { details: 'Domain not allowed' } }), 'Domain not allowed'],
    ['403 details never shown for Verify OTP', 'Verify OTP', answered(403, { message: 'Wrong code', data: { details: 'Attempt 3 of 5' } }), 'Wrong code'],
    ['500 with long details', 'Login', answered(500, { data: { details: long } }), 'Our servers are having a momentary issue. Please try again later.'],
    ['500 outranks a known code', 'Login', answered(503, { data: { error_code: 'ACCOUNT_NOT_CREATED' } }), 'Our servers are having a momentary issue. Please try again later.'],
    ['an unregistered address', 'Login', answered(404, { message: 'nope', data: { error_code: 'ACCOUNT_NOT_CREATED' } }), 'Email is not registered. Please register or login through a different account.'],
    ['an unregistered address with short details', 'Login', answered(404, { data: { error_code: 'ACCOUNT_NOT_CREATED', details: 'No such user' } }), 'No such user'],
    ['no answer', 'Login', new AxiosError('Network Error', 'ERR_NETWORK'), 'Connection failed. Please check your internet and try again.'],
    ['time-out by message', 'Login', new AxiosError('timeout of 5000ms exceeded'), 'The server is taking too long to respond. Please try again.'],
    ['time-out by code', 'Login', new AxiosError('aborted', 'ECONNABORTED'), 'The server is taking too long to respond. Please try again.'],
    ['an unknown 400 keeps the action text', 'Verify OTP', answered(400, { message: 'bad' }), 'The verification code you entered is incorrect or has expired.'],
    ['another error shows its message', 'Verify OTP', new Error('could not write the settings file'), 'could not write the settings file'],
    ['a thrown text keeps the action text', 'Register', 'oops', "We couldn't create your account. Please check your details and try again."],
  ])('%s', (_name, action, error, expected) => {
    expect(authErrorText(action, error)).toBe(expected);
  });
});

describe('validateEmail', () => {
  it.each([
    ['   ', 'Please enter email'],
    ['ada.example.test', "Email is missing '@' symbol"],
    ['ada@example', 'Email is missing domain extension (e.g. .com)'],
    ['ada@@example.test', 'Email is missing domain extension (e.g. .com)'],
    ['@example.test', 'Invalid email format'],
    ['ada lovelace@example.test', 'Invalid email format'],
    ['ada@example.', 'Invalid email format'],
  ])('%j is refused with %j', (input, message) => {
    expect(validateEmail(input)).toEqual({ valid: false, message });
  });

  it.each(['ada@example.test', 'ada@example..test', '  ada@example.test  '])('%j passes', (input) => {
    expect(validateEmail(input)).toEqual({ valid: true });
  });
});

it.each([[60, '1:00'], [59, '0:59'], [5, '0:05'], [0, '0:00'], [125, '2:05']])('formatCountdown(%i) is %j', (s, text) => {
  expect(formatCountdown(s)).toBe(text);
});
