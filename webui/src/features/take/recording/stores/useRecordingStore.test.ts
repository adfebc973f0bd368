import { useRecordingStore, type SessionAttachment } from './useRecordingStore';

const state = () => useRecordingStore.getState();
const attachment = (id: string): SessionAttachment => ({
  id, fileName: `${id}.png`, contentType: 'image/png', bytes: new Uint8Array(1), timestampSec: 0, previewUrl: `blob:${id}`,
});

beforeEach(() => {
  useRecordingStore.setState({ status: 'idle', saveFailure: null });
  state().reset();
});

describe('useRecordingStore', () => {
  it('keeps the newest 200 levels', () => {
    for (let i = 0; i < 201; i++) state().pushAudioLevel(i / 1000);
    expect(state().audioLevels).toHaveLength(200);
    expect(state().audioLevels[0]).toBe(0.001);
  });

  it('appends final pieces with the very segment objects and clears the interim text', () => {
    const a = { text: 'one', start: 0 };
    const b = { text: 'two', start: 1 };
    state().setInterim('tw');
    state().appendFinal('one', a);
    state().appendFinal('two', b);
    state().appendFinal('three');
    expect(state()).toMatchObject({ finalText: 'one two three', interimText: '' });
    expect(state().segments).toHaveLength(2);
    expect(state().segments[0]).toBe(a);
    expect(state().segments[1]).toBe(b);
  });

  it('rebuilds the text from replaced segments', () => {
    state().appendFinal('old', { text: 'old' });
    const list = [{ text: 'a' }, { text: 'b' }];
    state().replaceSegments(list);
    expect(state().segments).toBe(list);
    expect(state().finalText).toBe('a b');
    state().replaceSegments([]);
    expect(state().finalText).toBe('');
  });

  it('sets the error and the blocked flag together', () => {
    state().setError('blocked', true);
    state().setError('other');
    expect(state()).toMatchObject({ error: 'other', micBlocked: false });
  });

  it('revokes attachment previews it owns; an unknown id changes nothing', () => {
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
    state().addSessionAttachment(attachment('a'));
    state().addSessionAttachment(attachment('b'));
    state().removeSessionAttachment('zzz');
    expect(revoke).not.toHaveBeenCalled();
    expect(state().sessionAttachments).toHaveLength(2);
    state().removeSessionAttachment('a');
    expect(revoke).toHaveBeenCalledWith('blob:a');
    state().reset();
    expect(revoke).toHaveBeenCalledWith('blob:b');
    expect(state().sessionAttachments).toEqual([]);
  });

  it('reset keeps the last save failure and returns every other field to its start', () => {
    const failure = { recordingName: 'Weekly', message: 'offline' };
    state().setSaveFailure(failure);
    state().appendFinal('x', { text: 'x' });
    state().setDuration(12);
    state().setTranscriptNotice('n');
    state().reset();
    expect(state()).toMatchObject({ saveFailure: failure, finalText: '', segments: [], durationSeconds: 0, transcriptNotice: null, status: 'idle' });
  });

  it('a reset while a take is open (a sign-out) keeps the take', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    state().appendFinal('keep me', { text: 'keep me' });
    state().setStatus('reviewing');
    state().reset();
    expect(state()).toMatchObject({ status: 'reviewing', finalText: 'keep me' });
  });
});
