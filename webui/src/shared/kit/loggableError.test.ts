import { AxiosError, AxiosHeaders } from 'axios';
import { inspect } from 'node:util';
import cases from '../../../../framework/tests/redaction_cases.json';
import { loggableError } from './loggableError';
import { redactSecrets } from './redactSecrets';

function requestError(status: number, data: unknown) {
  const config = { url: 'https://api.example/sharing/view/tok-1?token=abc', headers: new AxiosHeaders({ Authorization: 'Bearer s3cret-token' }) };
  return new AxiosError(`Request failed with status code ${status}`, 'ERR_BAD_RESPONSE', config, {}, {
    status, statusText: '', data, headers: {}, config,
  });
}

const printed = (value: unknown) => inspect(value, { depth: 10 });

describe('loggableError', () => {
  // The shell runs the same cases through its own reader of the table.
  it.each(cases as [string, string][])('redacts %s', (input, output) => {
    expect(redactSecrets(input)).toBe(output);
  });

  it('keeps name, message, status and the server text of a failed request, never its headers', () => {
    const error = requestError(500, { details: 'database down' });
    expect(printed(error)).toContain('s3cret-token'); // what a console would print
    const logged = loggableError(error);
    expect(logged).toEqual({ name: 'AxiosError', message: 'Request failed with status code 500', status: 500, details: 'database down' });
  });

  it('redacts every nested value: causes, aggregates, secret-named fields and JSON texts', () => {
    const cause = requestError(401, { details: { message: 'bad key', apiKey: 'k-1' } });
    const wrapped = new Error('sync failed for zorpavello://share/tok-2', { cause });
    const aggregate = new AggregateError([wrapped, new URIError('token=t-3')], 'all failed');
    const logged = loggableError({
      attempt: 2,
      accessToken: 't-4',
      nested: { session: { shareToken: 't-5' }, body: JSON.stringify({ otp_code: '0482', email: 'ann@example.test' }) },
      failure: aggregate,
    });
    const text = printed(logged);
    for (const secret of ['s3cret-token', 'k-1', 'tok-2', 't-3', 't-4', 't-5', '0482', 'tok-1']) expect(text).not.toContain(secret);
    expect(text).toContain('ann@example.test');
    expect(text).toContain('bad key');
    const failure = (logged as { failure: AggregateError }).failure;
    expect(failure).toBeInstanceOf(AggregateError);
    expect(failure.errors[1]).toBeInstanceOf(URIError);
    expect((failure.errors[0] as Error).cause).toEqual({ name: 'AxiosError', message: 'Request failed with status code 401', status: 401, details: { message: 'bad key', apiKey: '[redacted]' } });
  });

  it('gives any other value as it was, secrets aside', () => {
    const plain = new Error('no keyring');
    expect(loggableError(plain)).toBeInstanceOf(Error);
    expect((loggableError(plain) as Error).message).toBe('no keyring');
    expect(loggableError('failed to open the address: no handler')).toBe('failed to open the address: no handler');
    expect(loggableError(404)).toBe(404);
    const cyclic: Record<string, unknown> = { id: 1 };
    cyclic.self = cyclic;
    expect(loggableError(cyclic)).toEqual({ id: 1, self: '[…]' });
  });
});
