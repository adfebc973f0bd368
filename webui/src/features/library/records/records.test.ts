import { normalizeTranscript, recordingTags, toSegmentTuple, transcriptToText } from './records';

describe('normalizeTranscript', () => {
  it.each([null, 'text', { segments: [] }, []])('gives no entries for %j', (value) => {
    expect(normalizeTranscript(value)).toEqual([]);
  });

  it('reads tuples and objects in order, one entry per element', () => {
    const object = { text: 'kept', start: 2, speaker: 'B', extra: true };
    expect(normalizeTranscript([[1.5, 3, 'A'], object, { start: 4 }, 7, [0, 1, null, 'hi']])).toEqual([
      { start: 1.5, end: 3, speaker: 'A', text: '' },
      object,
      { text: '' },
      { text: '' },
      { start: 0, end: 1, speaker: null, text: 'hi' },
    ]);
  });
});

describe('toSegmentTuple and transcriptToText', () => {
  it('fills missing times and speaker, and renders an empty speaker with the colon', () => {
    const tuple = toSegmentTuple({ text: 'hello' });
    expect(tuple).toEqual([0, 0, '', 'hello']);
    const [back] = normalizeTranscript([tuple]);
    expect(transcriptToText([back, { text: 'plain' }, { text: 'x', speaker: 'S1' }])).toBe(': hello\nplain\nS1: x');
  });

  it('gives the empty string for no entries', () => {
    expect(transcriptToText([])).toBe('');
  });
});

describe('recordingTags', () => {
  it.each([
    ['Team;;Client;', ['Team', 'Client']],
    [['Team', '', 'Weekly'], ['Team', 'Weekly']],
    [42, []],
  ])('%j reads as %j', (value, tags) => {
    expect(recordingTags(value)).toEqual(tags);
  });
});
