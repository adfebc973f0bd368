import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type RefObject } from 'react';
import { AlertTriangle } from 'react-feather';

export const PANEL_HEIGHT_INITIAL = 34;
export const PANEL_HEIGHT_MIN = 22;
export const PANEL_HEIGHT_MAX = 85;
const FOLLOW_THRESHOLD_PX = 60;
const KEY_STEP = 2;
const CLEARANCE_PX = 16;

/**
 * The tallest the panel may be, in percent of the window: 85, or less where it would reach the
 * element it must keep clear (the session's controls), measured where that element sits when
 * the screen is scrolled to its top.
 */
function ceilingOf(keepClear: HTMLElement | null | undefined): number {
  const windowHeight = window.innerHeight;
  if (!keepClear || windowHeight <= 0) return PANEL_HEIGHT_MAX;
  const bottom = keepClear.getBoundingClientRect().bottom + (keepClear.closest('main')?.scrollTop ?? 0);
  if (bottom <= 0) return PANEL_HEIGHT_MAX; // not laid out
  const free = ((windowHeight - bottom - CLEARANCE_PX) / windowHeight) * 100;
  return Math.max(PANEL_HEIGHT_MIN, Math.min(PANEL_HEIGHT_MAX, free));
}

interface LiveTranscriptPanelProps {
  finalText: string;
  interimText: string;
  notice: string | null;
  /** What the panel never covers, however far it is dragged. */
  keepClear?: RefObject<HTMLElement | null>;
}

/**
 * The final text in the pieces it arrived in: a piece added to the live log is read out by
 * itself, where a text node that grew would have a reader start it over. A text that does not
 * go on from the last one (the transcript merged at stop) starts the pieces anew.
 */
function useFinalPieces(finalText: string): string[] {
  const [shown, setShown] = useState(() => ({ text: finalText, pieces: finalText === '' ? [] : [finalText] }));
  if (shown.text !== finalText) {
    const grown = shown.text !== '' && finalText.startsWith(shown.text);
    setShown({
      text: finalText,
      pieces: grown ? [...shown.pieces, finalText.slice(shown.text.length)] : finalText === '' ? [] : [finalText],
    });
  }
  return shown.pieces;
}

/**
 * The transcript docked at the bottom; its height is a share of the window, set by the handle.
 * Final words go to a polite log, so a reader hears them as they come; the words still being
 * heard change until they are final and are never read out.
 */
export function LiveTranscriptPanel({ finalText, interimText, notice, keepClear }: LiveTranscriptPanelProps) {
  const [wanted, setHeight] = useState(PANEL_HEIGHT_INITIAL);
  const [ceiling, setCeiling] = useState(PANEL_HEIGHT_MAX);
  const drag = useRef<{ startY: number; startHeight: number } | null>(null);
  const follow = useRef(true);
  const body = useRef<HTMLDivElement>(null);
  const height = Math.min(wanted, ceiling);
  const clamp = (value: number) => Math.min(ceiling, Math.max(PANEL_HEIGHT_MIN, value));
  const pieces = useFinalPieces(finalText);

  useEffect(() => {
    const measure = () => setCeiling(ceilingOf(keepClear?.current));
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [keepClear]);

  useEffect(() => {
    const element = body.current;
    if (follow.current && element) element.scrollTop = element.scrollHeight;
  }, [finalText, interimText]);

  const onScroll = () => {
    const element = body.current;
    if (!element) return;
    follow.current = element.scrollHeight - (element.scrollTop + element.clientHeight) <= FOLLOW_THRESHOLD_PX;
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    setCeiling(ceilingOf(keepClear?.current));
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = { startY: event.clientY, startHeight: height };
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const start = drag.current;
    if (!start) return;
    setHeight(clamp(start.startHeight + ((start.startY - event.clientY) / window.innerHeight) * 100));
  };
  const onPointerEnd = (event: PointerEvent<HTMLDivElement>) => {
    if (event.currentTarget.hasPointerCapture?.(event.pointerId)) event.currentTarget.releasePointerCapture(event.pointerId);
    drag.current = null;
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return;
    event.preventDefault();
    setHeight((current) => clamp(current + (event.key === 'ArrowUp' ? KEY_STEP : -KEY_STEP)));
  };

  const hasText = finalText !== '' || interimText !== '';
  return (
    <>
      {/* Room at the end of the screen, so what lies under the docked panel can be scrolled into view. */}
      <div aria-hidden="true" className="w-full shrink-0" style={{ height: `${height}vh` }} />
      <section
        aria-labelledby="live-transcript-title"
        className="fixed inset-x-0 bottom-0 z-10 flex flex-col rounded-t-3xl bg-app-card shadow-[0_-8px_24px_rgba(0,0,0,0.08)]"
        style={{ height: `${height}vh` }}
        data-testid="live-transcript-panel"
      >
        <div
          role="separator"
          aria-orientation="horizontal"
          aria-label="Resize transcript"
          aria-valuemin={PANEL_HEIGHT_MIN}
          aria-valuemax={Math.round(ceiling)}
          aria-valuenow={Math.round(height)}
          tabIndex={0}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerEnd}
          onPointerCancel={onPointerEnd}
          onKeyDown={onKeyDown}
          className="flex shrink-0 cursor-row-resize justify-center py-2"
          style={{ touchAction: 'none' }}
        >
          <span className="h-[5px] w-10 rounded-full bg-gray-300" />
        </div>
        <div className="flex shrink-0 flex-wrap items-center gap-x-3 gap-y-1 px-6 pb-2">
          <h2 id="live-transcript-title" className="text-base font-bold text-app-text">
            Live Transcript
          </h2>
          {/* Always there, so that a notice that comes is read out. */}
          <p role="status" className="flex items-center gap-1 text-xs" style={{ color: '#B45309' }}>
            {notice && (
              <>
                <AlertTriangle size={14} aria-hidden="true" />
                {notice}
              </>
            )}
          </p>
        </div>
        <div ref={body} onScroll={onScroll} data-testid="live-transcript-body" className="flex-1 overflow-y-auto px-6 pb-6 text-sm leading-relaxed text-app-text">
          {!hasText && <p className="pt-6 text-center text-app-text-muted">Live transcript will appear here once recording starts.</p>}
          {/* A block-level log with each piece a block of its own: this engine tells a reader of a
              block added to a log, and of nothing added inline. */}
          <div role="log" aria-live="polite" aria-labelledby="live-transcript-title">
            {pieces.map((piece, index) => (
              <p key={index}>{piece}</p>
            ))}
          </div>
          {/* Drawn, not written, and outside the log: the web view gives a paragraph's hidden text
              to a reader as part of the paragraph, but never a picture's words. */}
          {interimText !== '' && (
            <div
              aria-hidden="true"
              data-words={interimText}
              data-testid="interim-words"
              className="after:content-[attr(data-words)]"
              style={{ color: '#9CA3AF' }}
            />
          )}
        </div>
      </section>
    </>
  );
}
