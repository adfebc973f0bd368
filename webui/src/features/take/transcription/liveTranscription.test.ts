import { languageCandidates, parseLiveResult, refusalText, streamingUrl } from './liveTranscription';

const message = (fields: Record<string, unknown>, transcript: unknown = 'hello there') =>
  JSON.stringify({ channel: { alternatives: [{ transcript }] }, ...fields });

describe('parseLiveResult', () => {
  it.each([
    ['a final piece with start and duration', message({ is_final: true, start: 1.5, duration: 2.25 }), 0, { kind: 'final', text: 'hello there', segment: { text: 'hello there', start: 1.5, end: 3.75 } }],
    ['a final piece without duration has no end', message({ is_final: true, start: 4 }), 0, { kind: 'final', text: 'hello there', segment: { text: 'hello there', start: 4 } }],
    ["a later connection's times count from where it began", message({ is_final: true, start: 1, duration: 1 }), 60, { kind: 'final', text: 'hello there', segment: { text: 'hello there', start: 61, end: 62 } }],
    ['an interim piece', message({ is_final: false, start: 0 }), 0, { kind: 'interim', text: 'hello there' }],
    ['an empty transcript', message({ is_final: true }, ''), 0, null],
    ['a message of another kind', JSON.stringify({ type: 'Metadata', request_id: 'x' }), 0, null],
    ['text that is not JSON', 'not json', 0, null],
    ['a binary message', new ArrayBuffer(4), 0, null],
  ])('%s', (_name, data, offset, expected) => {
    expect(parseLiveResult(data, offset)).toEqual(expected);
  });
});

describe('the connection', () => {
  it.each([
    ['en', ['en']],
    ['en-US', ['en-US']],
    ['multi', ['multi']],
    ['fr', ['fr', 'multi']],
  ])('language %s tries %j', (code, expected) => {
    expect(languageCandidates(code)).toEqual(expected);
  });

  it('asks for 16 kHz linear PCM with interim results, in the fixed order', () => {
    const url = new URL(streamingUrl('fr'));
    expect(url.pathname).toBe('/v1/listen');
    expect([...url.searchParams]).toEqual([
      ['model', 'nova-3'], ['language', 'fr'], ['punctuate', 'true'], ['smart_format', 'true'], ['interim_results', 'true'],
      ['vad_events', 'false'], ['endpointing', '10'], ['encoding', 'linear16'], ['sample_rate', '16000'], ['channels', '1'],
    ]);
  });

  it('words a refusal with the reason only when there is one', () => {
    expect(refusalText(1008, 'bad key')).toBe('The transcription service refused the connection (code 1008: bad key)');
    expect(refusalText(1006, '')).toBe('The transcription service refused the connection (code 1006)');
  });
});
