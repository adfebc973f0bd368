import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { resetAuthStoreForTests, useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { installFakeNative, type FakeHandler, type FakeNative } from '../../../shared/native/fake';
import { recordingController } from '../recording/recordingController';
import { useRecordingStore, type RecordingState, type SessionAttachment } from '../recording/stores/useRecordingStore';
import { API, startServiceServer } from '../../../test/serviceServer';
import { barCanvas } from '../../../test/barCanvas';
import { BAR_SLOT_PX } from './components/LevelStrip';
import { RecordingScreen } from './components/RecordingScreen';
import { formatTimer } from './utils/formatTimer';
import { saveInBackground } from '../../saving/saving/sessionSaver';

vi.mock('../../saving/saving/sessionSaver', async (importOriginal) => ({ ...(await importOriginal<object>()), saveInBackground: vi.fn() }));

const { server } = startServiceServer();
let native: FakeNative;
let strip: ReturnType<typeof barCanvas>;

function LocationProbe() {
  return <div data-testid="location">{useLocation().pathname}</div>;
}

function renderScreen(commands: Record<string, FakeHandler> = {}) {
  native = installFakeNative({ label: 'main', commands });
  render(
    <MemoryRouter initialEntries={['/recording']}>
      <Routes>
        <Route path="/recording" element={<RecordingScreen />} />
        <Route path="/" element={<p>Home</p>} />
      </Routes>
      <LocationProbe />
    </MemoryRouter>,
  );
  return userEvent.setup();
}

const session = (fields: Partial<RecordingState>) => act(() => useRecordingStore.setState(fields));

// The level strip's bars, left to right as they stand on screen, in CSS pixels (to a thousandth,
// past what a scale of the device's pixels leaves of rounding).
const thousandths = (px: number) => Math.round(px * 1000) / 1000;
const stripBars = () => strip.bars().map((bar) => ({ height: thousandths(bar.height / devicePixelRatio), alpha: bar.alpha }));
const stripSlots = () => strip.bars().map((bar) => bar.x / devicePixelRatio);
// What the strip must show for a list of levels: the newest on the right, zeros before a full list.
const expectedBars = (levels: number[]) =>
  Array.from({ length: 200 }, (_, index) => {
    const level = levels[levels.length - 200 + index] ?? 0;
    return { height: thousandths(Math.max(1, 4 + 78 * level)), alpha: level > 0 ? 1 : 0.25 };
  });
const location = () => screen.getByTestId('location').textContent;
const photo = (id: string): SessionAttachment => ({
  id,
  fileName: `${id}.png`,
  contentType: 'image/png',
  bytes: new Uint8Array([1]),
  timestampSec: 65,
  previewUrl: `blob:${id}`,
});

beforeEach(() => {
  resetAuthStoreForTests();
  useAuthStore.setState({ token: 'tok', user: { id: 1 }, hydrated: true });
  useRecordingStore.setState({ status: 'idle' });
  useRecordingStore.getState().reset();
  useRecordingStore.setState({ error: null, micBlocked: false });
  strip = barCanvas();
  server.use(
    http.get(`${API}/auth/onedrive/status`, () => HttpResponse.json({ data: { connected: false } })),
    http.get(`${API}/auth/google/status`, () => HttpResponse.json({ data: { connected: false } })),
  );
});
afterEach(() => {
  strip.restore();
  native?.uninstall();
  native = undefined as unknown as FakeNative;
});

it.each([
  [0, '00:00'],
  [59.9, '00:59'],
  [65, '01:05'],
  [3600, '1:00:00'],
  [3725, '1:02:05'],
  [-3, '00:00'],
])('formatTimer(%d) is %s', (seconds, text) => expect(formatTimer(seconds)).toBe(text));

describe('RecordingScreen, idle', () => {
  it('after a blocked microphone: the error, the settings button, the help line and the way Home', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    useRecordingStore.setState({ error: 'Microphone access is blocked. Allow microphone access for desktop apps, then try again.', micBlocked: true });
    const user = renderScreen();
    expect(screen.getByRole('alert')).toHaveTextContent(
      'Turn on Microphone access and Let desktop apps access your microphone, then press Start Recording again.',
    );

    // This system has no such settings page: the opener refuses, the screen stays.
    await user.click(screen.getByRole('button', { name: 'Open microphone settings' }));
    expect(native.callsOf('opener.open_url').map((call) => call.args)).toEqual([{ url: 'ms-settings:privacy-microphone' }]);
    expect(warn).toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Open microphone settings' })).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Back to Home' }));
    expect(location()).toBe('/');
  });

  it('after a start that found no microphone: the error and the way Home', async () => {
    useRecordingStore.setState({ error: 'No microphone was found. Connect one and try again.' });
    const user = renderScreen();
    expect(screen.getByRole('alert')).toHaveTextContent('No microphone was found. Connect one and try again.');
    await user.click(screen.getByRole('button', { name: 'Back to Home' }));
    expect(location()).toBe('/');
  });

  it('without an error offers the way Home', async () => {
    const user = renderScreen();
    await user.click(screen.getByRole('button', { name: 'Back to Home' }));
    expect(location()).toBe('/');
  });
});

describe('RecordingScreen, session', () => {
  it.each([
    ['connecting', 'Recording', 'Connecting...', 'Getting your recording session ready', false],
    ['recording', 'Recording', null, null, true],
    ['paused', 'Recording paused', null, null, true],
    ['stopping', 'Recording', 'Processing...', 'Cleaning audio', false],
  ] as const)('%s: heading, overlay and minimise as the status allows', (status, heading, title, text, minimise) => {
    useRecordingStore.setState({ status });
    renderScreen();
    expect(screen.getByRole('heading', { level: 1, hidden: true })).toHaveTextContent(new RegExp(`^${heading}$`));
    // The screen's own status lines are there, empty, all along; an overlay's is the one with words.
    const said = screen.queryAllByRole('status', { hidden: true }).map((status) => status.textContent).filter((words) => words !== '');
    expect(said).toEqual(title ? [`${title}${text}`] : []);
    const minimize = screen.queryByRole('button', { name: 'Minimize to floating bar', hidden: true });
    expect(minimize !== null).toBe(minimise);
    if (minimize) expect(minimize).toHaveAttribute('title', expect.stringMatching(/small floating control bar/));
  });

  it('shows the time, the levels from the right, the transcript and the notice, and drives the controller', async () => {
    const pause = vi.spyOn(recordingController, 'pause').mockImplementation(() => {});
    const resume = vi.spyOn(recordingController, 'resume').mockResolvedValue();
    const stop = vi.spyOn(recordingController, 'stop').mockResolvedValue();
    useRecordingStore.setState({ status: 'recording', durationSeconds: 65, audioLevels: [0.5, 1] });
    const user = renderScreen();
    expect(screen.getByTestId('recording-timer')).toHaveTextContent('01:05');
    expect(stripBars()).toHaveLength(200);
    expect(stripBars()[0]).toEqual({ height: 4, alpha: 0.25 });
    expect(stripBars()[198]).toEqual({ height: 43, alpha: 1 });
    // Taller than the strip, which clips it.
    expect(stripBars()[199]).toEqual({ height: 82, alpha: 1 });
    // A new level moves the bars one place to the left.
    act(() => useRecordingStore.getState().pushAudioLevel(0.25));
    expect(stripBars()[199]).toEqual({ height: 23.5, alpha: 1 });
    expect(stripBars()[198]).toEqual({ height: 82, alpha: 1 });
    expect(screen.getByText('Live transcript will appear here once recording starts.')).toBeInTheDocument();

    const log = screen.getByRole('log', { name: 'Live Transcript' });
    const notice = within(screen.getByTestId('live-transcript-panel')).getByRole('status');
    expect(log).toBeEmptyDOMElement();
    expect(notice).toBeEmptyDOMElement();
    session({ finalText: 'Hello team', interimText: 'we start', transcriptNotice: 'Live transcript connection lost.' });
    // The words still being heard are drawn after the final ones, in grey, and are no text.
    const body = screen.getByTestId('live-transcript-body');
    expect(body).toHaveTextContent(/^Hello team$/);
    expect(screen.getByTestId('interim-words')).toHaveAttribute('data-words', 'we start');
    expect(screen.getByTestId('interim-words')).toHaveStyle({ color: '#9CA3AF' });
    expect(notice).toHaveTextContent('Live transcript connection lost.');
    // Only final words are read out, each piece as it is added.
    expect(log).toHaveTextContent(/^Hello team$/);
    // Blocks, the log and each piece in it: the engine tells a reader of a block added to a log,
    // and of nothing added inline.
    expect(log.tagName).toBe('DIV');
    expect([...log.children].map((piece) => piece.tagName)).toEqual(['P']);
    expect(log).not.toContainElement(screen.getByTestId('interim-words'));
    session({ finalText: 'Hello team we start now', interimText: 'with' });
    expect([...log.children].map((piece) => piece.textContent)).toEqual(['Hello team', ' we start now']);
    expect(screen.getByTestId('interim-words')).toHaveAttribute('data-words', 'with');

    const paused = screen.getByText((_, element) => element?.getAttribute('role') === 'status' && element.classList.contains('sr-only'));
    expect(paused).toBeEmptyDOMElement();
    await user.click(screen.getByRole('button', { name: 'Pause' }));
    expect(pause).toHaveBeenCalledOnce();
    session({ status: 'paused' });
    expect(paused).toHaveTextContent('Recording paused');
    await user.click(screen.getByRole('button', { name: 'Resume' }));
    session({ status: 'recording' });
    expect(paused).toHaveTextContent('Recording resumed');
    session({ status: 'paused' });
    await user.click(screen.getByRole('button', { name: 'Stop' }));
    expect(resume).toHaveBeenCalledOnce();
    expect(stop).toHaveBeenCalledOnce();

    await user.click(screen.getByRole('button', { name: 'Minimize to floating bar' }));
    expect(native.windows.get('floater')!.visible).toBe(true);
    expect(native.windows.get('main')!.visible).toBe(false);
  });

  it.each([1, 1.5])('keeps the strip on the newest 200 levels through pushes, a full list, a replaced list, a pause and a reset, at a device pixel ratio of %s', (scale) => {
    vi.stubGlobal('devicePixelRatio', scale);
    useRecordingStore.setState({ status: 'recording', audioLevels: [] });
    const frames = vi.spyOn(window, 'requestAnimationFrame');
    renderScreen();
    const store = useRecordingStore.getState();
    const shows = () => {
      expect(stripBars()).toEqual(expectedBars(useRecordingStore.getState().audioLevels));
      // The 200 slots the strip shows, however far it has slid, each on a whole device pixel.
      stripSlots().forEach((x, index) => {
        expect(Number.isInteger(x * scale)).toBe(true);
        expect(Math.abs(x - (index * BAR_SLOT_PX + 1))).toBeLessThanOrEqual(1);
      });
    };
    shows();
    for (let push = 1; push <= 401; push++) {
      const fills = strip.counts.fills;
      act(() => store.pushAudioLevel(((push * 7) % 11) / 10));
      // A level slides what is drawn and draws the one new bar.
      expect(strip.counts.fills - fills).toBe(1);
      if ([1, 2, 199, 200, 201, 230, 401].includes(push)) shows();
    }
    // A list of the same length that is not one push further.
    session({ audioLevels: Array.from({ length: 200 }, (_, index) => ((index * 3) % 10) / 10) });
    shows();
    act(() => store.pushAudioLevel(0));
    shows();
    session({ audioLevels: [] });
    shows();
    act(() => store.pushAudioLevel(0.5));
    shows();
    // Drawn as each level arrives: a frame request would keep the display clock running all take.
    expect(frames).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });

  it('discards after the confirmation and goes Home; Cancel keeps the session', async () => {
    const discard = vi.spyOn(recordingController, 'discard').mockResolvedValue();
    useRecordingStore.setState({ status: 'recording' });
    const user = renderScreen();
    await user.click(screen.getByRole('button', { name: 'Discard' }));
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(discard).not.toHaveBeenCalled();

    await user.click(screen.getByRole('button', { name: 'Discard' }));
    await user.click(within(screen.getByRole('dialog', { name: 'Discard recording?' })).getByRole('button', { name: 'Discard' }));
    expect(discard).toHaveBeenCalledOnce();
    // The move Home follows the discard's promise, outside the click: it lands in a later task.
    await waitFor(() => expect(location()).toBe('/'));
  });

  it('follows the end of the transcript until scrolled up, and keeps the panel between 22 % and 85 %', () => {
    useRecordingStore.setState({ status: 'recording', finalText: 'one' });
    renderScreen();
    const body = screen.getByTestId('live-transcript-body');
    Object.defineProperty(body, 'scrollHeight', { value: 1000, configurable: true });
    Object.defineProperty(body, 'clientHeight', { value: 200, configurable: true });
    session({ finalText: 'one two' });
    expect(body.scrollTop).toBe(1000);

    body.scrollTop = 700;
    fireEvent.scroll(body);
    session({ finalText: 'one two three' });
    expect(body.scrollTop).toBe(700);

    body.scrollTop = 750;
    fireEvent.scroll(body);
    session({ interimText: 'four' });
    expect(body.scrollTop).toBe(1000);

    const handle = screen.getByRole('separator', { name: 'Resize transcript' });
    const panel = screen.getByTestId('live-transcript-panel');
    fireEvent.pointerDown(handle, { clientY: 700, pointerId: 1 });
    fireEvent.pointerMove(handle, { clientY: -5000, pointerId: 1 });
    expect(panel).toHaveStyle({ height: '85vh' });
    fireEvent.pointerMove(handle, { clientY: 5000, pointerId: 1 });
    expect(panel).toHaveStyle({ height: '22vh' });
    fireEvent.pointerUp(handle, { pointerId: 1 });
    fireEvent.pointerMove(handle, { clientY: -5000, pointerId: 1 });
    expect(panel).toHaveStyle({ height: '22vh' });
  });

  it('never grows over Stop, Pause and Discard, however far it is dragged', () => {
    vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(700);
    useRecordingStore.setState({ status: 'recording' });
    renderScreen();
    const controls = screen.getByRole('button', { name: 'Stop' }).parentElement as HTMLElement;
    vi.spyOn(controls, 'getBoundingClientRect').mockReturnValue({ bottom: 330 } as DOMRect);
    const handle = screen.getByRole('separator', { name: 'Resize transcript' });
    fireEvent.pointerDown(handle, { clientY: 600, pointerId: 1 });
    fireEvent.pointerMove(handle, { clientY: -5000, pointerId: 1 });
    // 700 px high, controls end at 330 px, 16 px kept free: 354 px, about 50.6 %.
    const panel = screen.getByTestId('live-transcript-panel');
    expect(parseFloat(panel.style.height)).toBeCloseTo(((700 - 330 - 16) / 700) * 100, 5);
    expect(handle).toHaveAttribute('aria-valuemax', '51');
  });
});

describe('RecordingScreen, photos', () => {
  const picking = (path: string | null, bytes: number | (() => never)) => ({
    'dialog.open': () => path,
    'fs.read_file': () => {
      if (typeof bytes === 'function') return bytes();
      return new Uint8Array(bytes);
    },
  });

  it.each([
    ['/home/user/Pictures/PIC.PNG', 2_097_152, 'PIC.PNG', 'image/png'],
    ['C:\\Users\\me\\scan', 10, 'scan', 'image/jpeg'],
    ['/home/user/clip.tiff', 10, 'clip.tiff', 'image/jpeg'],
    ['/home/user/', 10, 'photo.jpg', 'image/jpeg'],
  ])('%s is attached as %s', async (path, size, fileName, contentType) => {
    useRecordingStore.setState({ status: 'recording', durationSeconds: 12 });
    const user = renderScreen(picking(path, size));
    await user.click(screen.getByRole('button', { name: 'Capture Photo' }));
    const [attachment] = useRecordingStore.getState().sessionAttachments;
    expect(attachment).toMatchObject({ fileName, contentType, timestampSec: 12 });
    expect(attachment.bytes).toHaveLength(size);
    expect(attachment.previewUrl).toMatch(/^blob:/);
    expect(native.callsOf('dialog.open')[0].args).toMatchObject({
      multiple: false,
      directory: false,
      filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'gif', 'webp'] }],
    });
  });

  it('stamps the photo with the time of the press, not of the pick', async () => {
    let pick: (path: string) => void = () => {};
    useRecordingStore.setState({ status: 'recording', durationSeconds: 65 });
    const user = renderScreen({ 'dialog.open': () => new Promise((resolve) => (pick = resolve)), 'fs.read_file': () => new Uint8Array(3) });
    await user.click(screen.getByRole('button', { name: 'Capture Photo' }));
    session({ durationSeconds: 125, status: 'paused' });
    await act(async () => pick('/p/a.webp'));
    expect(useRecordingStore.getState().sessionAttachments[0]).toMatchObject({ timestampSec: 65, contentType: 'image/webp' });
    expect(screen.getByText('Captured this session · 1')).toBeInTheDocument();
    expect(within(screen.getByRole('img', { name: 'a.webp' }).parentElement!).getByText('01:05')).toBeInTheDocument();
  });

  it('refuses a photo over 2 MB, a failed read and an eleventh photo, and a cancelled pick is silent', async () => {
    useRecordingStore.setState({ status: 'recording' });
    let answer: Record<string, FakeHandler> = picking('/p/big.jpg', 2_097_153);
    const user = renderScreen({ 'dialog.open': (a, h) => answer['dialog.open'](a, h), 'fs.read_file': (a, h) => answer['fs.read_file'](a, h) });

    await user.click(screen.getByRole('button', { name: 'Capture Photo' }));
    const sizeNotice = screen.getByRole('alertdialog', { name: 'Photo Error' });
    expect(sizeNotice).toHaveTextContent('Photo exceeds the 2 MB limit. Please try again.');
    await user.click(within(sizeNotice).getByRole('button', { name: 'OK' }));

    answer = picking('/p/gone.jpg', () => {
      throw 'file not found';
    });
    await user.click(screen.getByRole('button', { name: 'Capture Photo' }));
    expect(screen.getByRole('alertdialog', { name: 'Photo Error' })).toHaveTextContent('Failed to attach photo.');
    await user.keyboard('{Escape}');

    answer = picking(null, 1);
    await user.click(screen.getByRole('button', { name: 'Capture Photo' }));
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
    expect(useRecordingStore.getState().sessionAttachments).toEqual([]);

    session({ sessionAttachments: Array.from({ length: 10 }, (_, index) => photo(`p${index}`)) });
    const opened = native.callsOf('dialog.open').length;
    await user.click(screen.getByRole('button', { name: 'Capture Photo' }));
    expect(screen.getByRole('alertdialog', { name: 'Attachment Limit' })).toHaveTextContent(
      'You can attach up to 10 files to a recording. Remove one to add another.',
    );
    expect(native.callsOf('dialog.open')).toHaveLength(opened);
    expect(useRecordingStore.getState().sessionAttachments).toHaveLength(10);
  });
});

describe('RecordingScreen, review', () => {
  it('opens the Save dialog; Save hands over and goes Home at once', async () => {
    const revoke = vi.spyOn(URL, 'revokeObjectURL');
    useRecordingStore.setState({
      status: 'reviewing',
      previewUrl: 'blob:take',
      previewSeconds: 75.3,
      durationSeconds: 75,
      finalText: 'All done',
      sessionAttachments: [photo('p1'), photo('p2')],
    });
    const user = renderScreen();
    const dialog = screen.getByRole('dialog', { name: 'Save Recording' });
    expect((within(dialog).getByRole('textbox', { name: 'Recording Name' }) as HTMLInputElement).value).toMatch(/^Meeting - /);
    // The take's length, with its audio not yet opened.
    const preview = within(dialog).getByRole('region', { name: 'Preview Recording' });
    expect(within(preview).getByText('1:15')).toBeInTheDocument();
    expect(within(preview).getByTestId('preview-audio')).not.toHaveAttribute('src');
    expect(screen.getByTestId('recording-timer')).toHaveTextContent('01:15');

    await user.click(within(dialog).getAllByRole('button', { name: 'Remove' })[0]);
    expect(revoke).toHaveBeenCalledWith('blob:p1');
    expect(useRecordingStore.getState().sessionAttachments.map((a) => a.id)).toEqual(['p2']);

    await user.clear(within(dialog).getByRole('textbox', { name: 'Recording Name' }));
    await user.type(within(dialog).getByRole('textbox', { name: 'Recording Name' }), 'Board review');
    await user.click(within(dialog).getByRole('button', { name: 'Team' }));
    await user.click(within(dialog).getByRole('button', { name: 'Save Recording' }));
    expect(saveInBackground).toHaveBeenCalledWith(recordingController, 'Board review', ['Team'], 'local');
    expect(location()).toBe('/');
  });

  it('shows the foreground save of the quit flow, and its failure back in review', async () => {
    useRecordingStore.setState({ status: 'finalizing', error: 'Something failed before' });
    renderScreen();
    const dialog = screen.getByRole('dialog', { name: 'Save Recording' });
    expect(within(dialog).getByRole('button', { name: 'Saving…' })).toBeDisabled();
    expect(within(dialog).getByRole('button', { name: 'Discard' })).toBeDisabled();
    // The controls beneath are out of reach.
    expect(screen.getByRole('button', { name: 'Stop' }).closest('[inert]')).not.toBeNull();
    expect(screen.getAllByRole('alert').map((node) => node.textContent)).toEqual(['Something failed before']);

    await act(async () => useRecordingStore.setState({ status: 'reviewing', error: 'Could not save the recording.' }));
    expect(screen.getByRole('button', { name: 'Save Recording' })).toBeEnabled();
    expect(screen.getByRole('alert')).toHaveTextContent('Could not save the recording.');
  });

  it('discards from the review after the confirmation', async () => {
    const discard = vi.spyOn(recordingController, 'discard').mockResolvedValue();
    useRecordingStore.setState({ status: 'reviewing' });
    const user = renderScreen();
    await user.click(within(screen.getByRole('dialog', { name: 'Save Recording' })).getByRole('button', { name: 'Discard' }));
    await user.click(within(screen.getByRole('dialog', { name: 'Discard recording?' })).getByRole('button', { name: 'Discard' }));
    expect(discard).toHaveBeenCalledOnce();
    // The move Home follows the discard's promise, outside the click: it lands in a later task.
    await waitFor(() => expect(location()).toBe('/'));
  });
});
