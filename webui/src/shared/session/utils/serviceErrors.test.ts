import { AxiosError, AxiosHeaders } from 'axios';
import { unwrapData } from './unwrapData';
import { cloudErrorText, errorText, webDashboardUrl } from './errorTexts';

function answered(status: number, data: unknown): AxiosError {
  const config = { headers: new AxiosHeaders() };
  return new AxiosError(`Request failed with status code ${status}`, 'ERR_BAD_REQUEST', config, {}, {
    status, statusText: '', data, headers: {}, config,
  });
}

describe('unwrapData', () => {
  it.each([
    [{ data: null }, null],
    [{ data: { data: 5 } }, { data: 5 }],
    [{ data: undefined }, undefined],
    [[1, 2], [1, 2]],
    [null, null],
    ['text', 'text'],
    [7, 7],
    [{ message: 'ok' }, { message: 'ok' }],
  ])('unwraps %j to %j', (body, payload) => {
    expect(unwrapData(body)).toEqual(payload);
  });

  it('unwraps nested envelopes one level per call', () => {
    expect(unwrapData(unwrapData({ data: { data: 5 } }))).toBe(5);
  });
});

describe('errorText', () => {
  const fallback = 'Could not update your name.';
  it.each([
    ['details win over message', answered(400, { details: 'Name too long', message: 'Bad' }), 'Name too long'],
    ['empty details fall through to message', answered(400, { details: '', message: 'Bad request' }), 'Bad request'],
    ['a message naming an API Key gives the fallback', answered(500, { message: 'Invalid API Key' }), fallback],
    ['a plain-text body gives the client message', answered(502, '<html>bad gateway</html>'), 'Request failed with status code 502'],
    ['no answer gives the network message', new AxiosError('Network Error', 'ERR_NETWORK'), 'Network Error'],
    ['a call past its time bound gives the fallback', new AxiosError('timeout of 30000ms exceeded', 'ECONNABORTED'), fallback],
    ['all empty gives the fallback', new AxiosError(''), fallback],
    ['another error gives its message', new Error('disk full'), 'disk full'],
    ['another error naming an API key gives the fallback', new Error('Missing API key for the agent'), fallback],
    ['an unreadable answer gives the fallback', new SyntaxError('Unexpected token < in JSON'), fallback],
    ['a thrown text gives the fallback', 'boom', fallback],
    ['nothing gives the fallback', undefined, fallback],
  ])('%s', (_name, error, expected) => {
    expect(errorText(error, fallback)).toBe(expected);
  });
});

describe('cloudErrorText', () => {
  it.each([
    ['GOOGLE DRIVE NOT CONNECTED', 'Please connect your cloud drive to access this recording.'],
    ['Please connect your drive first', 'Please connect your cloud drive to access this recording.'],
    ['Cloud not connected', 'Please connect your cloud drive to access this recording.'],
    ['cloud storage not connected', 'cloud storage not connected'],
  ])('%j', (input, expected) => {
    expect(cloudErrorText(input)).toBe(expected);
  });
});

describe('webDashboardUrl', () => {
  it('percent-encodes the token after the sign-in path', () => {
    expect(webDashboardUrl('a+b/c=')).toBe('http://127.0.0.1:8787/dashboard/login?token=a%2Bb%2Fc%3D');
  });
});
