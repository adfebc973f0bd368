import { formatPlaybackTime } from './recordingFormats';

it.each([
  [0, '0:00'],
  [59.99, '0:59'],
  [60, '1:00'],
  [3725, '62:05'],
  [-5, '0:00'],
  [Number.NaN, '0:00'],
  [Number.POSITIVE_INFINITY, '0:00'],
])('formatPlaybackTime(%s) is %s', (seconds, text) => {
  expect(formatPlaybackTime(seconds)).toBe(text);
});
