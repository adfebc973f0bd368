import { AxiosError, AxiosHeaders } from 'axios';
import { inspect } from 'node:util';
import { loggableError } from './loggableError';

describe('loggableError', () => {
  it('keeps name, message, status and the server text of a failed request, never its headers', () => {
    const config = { url: 'https://api.example/table/user_data', headers: new AxiosHeaders({ Authorization: 'Bearer s3cret-token' }) };
    const error = new AxiosError('Request failed with status code 500', 'ERR_BAD_RESPONSE', config, {}, {
      status: 500,
      statusText: 'Server Error',
      data: { details: 'database down' },
      headers: {},
      config,
    });
    expect(inspect(error, { depth: 5 })).toContain('s3cret-token'); // what a console would print

    const logged = loggableError(error);
    expect(logged).toEqual({ name: 'AxiosError', message: 'Request failed with status code 500', status: 500, details: 'database down' });
    expect(inspect(logged, { depth: 5 })).not.toContain('s3cret-token');
  });

  it('gives any other error as it is', () => {
    const plain = new Error('no keyring');
    expect(loggableError(plain)).toBe(plain);
    expect(loggableError('failed to open the address: no handler')).toBe('failed to open the address: no handler');
  });
});
