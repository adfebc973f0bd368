import { useEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { Maximize2, X } from 'react-feather';
import { getCurrentWindow } from '../../../shared/native/window';
import { restoreMainWindow } from '../events/floaterWindows';
import { useRecordingStore, type RecordingStatus } from '../recording/stores/useRecordingStore';
import { PauseAnnouncement } from '../recording/components/PauseAnnouncement';
import { MASCOT_IMAGE } from '../../../shared/kit/mascot';
import { sendRecordingCommand } from './sendRecordingCommand';

export const FLOATER_IDLE_SIZE = { width: 190, height: 48 };
export const FLOATER_ACTIVE_SIZE = { width: 240, height: 80 };

const DISCARD_CONFIRM_MS = 3_000;
const ACTIVE_STATUSES: ReadonlySet<RecordingStatus> = new Set(['connecting', 'recording', 'paused', 'stopping']);

// Elements carrying this attribute move the window when pressed; their children do not.
const DRAG = { 'data-drag-region': '' };

export function formatFloaterTime(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  const secs = Math.floor(seconds % 60);
  return `${minutes}:${String(secs).padStart(2, '0')}`;
}

// Icons rather than symbol characters: a glyph that the installed fonts lack draws as a box.
export function FloaterIconButton({
  tooltip,
  icon,
  onClick,
  danger,
}: {
  tooltip: string;
  icon: ReactNode;
  onClick: () => void;
  danger?: boolean;
}) {
  return (
    <button
      type="button"
      title={tooltip}
      aria-label={tooltip}
      onClick={onClick}
      className={`flex h-5 w-5 shrink-0 items-center justify-center rounded text-neutral-400 hover:bg-neutral-700 ${
        danger ? 'hover:text-red-400' : 'hover:text-neutral-100'
      }`}
    >
      {icon}
    </button>
  );
}

export function FloaterMascot() {
  return <img {...DRAG} src={MASCOT_IMAGE} alt="" draggable={false} className="h-5 w-5 shrink-0 rounded-full object-cover" />;
}

function restore() {
  restoreMainWindow().catch((error) => console.error('[floater] restoring the main window failed:', error));
}

function WindowButtons() {
  return (
    <>
      <FloaterIconButton tooltip="Maximize" icon={<Maximize2 size={12} aria-hidden="true" />} onClick={restore} />
      <FloaterIconButton tooltip="Quit Zorpavello" icon={<X size={14} aria-hidden="true" />} onClick={() => sendRecordingCommand('quit')} danger />
      <FloaterMascot />
    </>
  );
}

function Pill({ children, className, ...rest }: { children: ReactNode; className: string; title: string; onClick: () => void }) {
  return (
    <button type="button" {...rest} className={`h-6 flex-1 rounded-full text-[11px] font-semibold ${className}`}>
      {children}
    </button>
  );
}

function useTwoPressDiscard() {
  const [armed, setArmed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const press = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    if (armed) {
      setArmed(false);
      sendRecordingCommand('discard');
      return;
    }
    setArmed(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setArmed(false);
    }, DISCARD_CONFIRM_MS);
  };
  return { armed, press };
}

/** The floating control bar: mirrors the main window's session and sends it commands. */
export function FloaterScreen() {
  const status = useRecordingStore((state) => state.status);
  const durationSeconds = useRecordingStore((state) => state.durationSeconds);
  const active = ACTIVE_STATUSES.has(status);
  const discard = useTwoPressDiscard();

  useEffect(() => {
    getCurrentWindow()
      .setSize(active ? FLOATER_ACTIVE_SIZE : FLOATER_IDLE_SIZE)
      .catch((error) => console.error('[floater] resize failed:', error));
  }, [active]);

  // The window is transparent: only the rounded bar may show.
  useEffect(() => {
    const surfaces = [document.documentElement, document.body];
    const before = surfaces.map((element) => element.style.background);
    for (const element of surfaces) element.style.background = 'transparent';
    return () => surfaces.forEach((element, index) => (element.style.background = before[index]));
  }, []);

  const startDrag = (event: MouseEvent) => {
    if (event.button !== 0 || !(event.target instanceof Element) || !event.target.hasAttribute('data-drag-region')) return;
    getCurrentWindow()
      .startDragging()
      .catch((error) => console.error('[floater] drag failed:', error));
  };

  return (
    <main
      {...DRAG}
      onMouseDown={startDrag}
      className="flex h-screen w-screen flex-col justify-center gap-1.5 overflow-hidden rounded-2xl border border-neutral-700 bg-[#111111]/95 px-3 text-neutral-100 select-none"
    >
      <PauseAnnouncement status={status} />
      {active ? (
        <>
          <div className="flex items-center gap-2">
            <span
              {...DRAG}
              data-testid="floater-dot"
              className={`h-2 w-2 shrink-0 rounded-full ${status === 'recording' ? 'animate-beat bg-red-500' : 'bg-yellow-400'}`}
            />
            <span {...DRAG} className="flex-1 text-sm font-semibold tabular-nums">
              {formatFloaterTime(durationSeconds)}
            </span>
            <WindowButtons />
          </div>
          <div {...DRAG} className="flex items-center justify-center gap-1.5">
            {status === 'connecting' || status === 'stopping' ? (
              <span {...DRAG} className="text-xs text-neutral-400">
                {status === 'connecting' ? 'Connecting…' : 'Finishing up…'}
              </span>
            ) : (
              <>
                {status === 'recording' ? (
                  <Pill title="Pause" onClick={() => sendRecordingCommand('pause')} className="bg-neutral-700 text-neutral-100 hover:bg-neutral-600">
                    Pause
                  </Pill>
                ) : (
                  <Pill title="Resume" onClick={() => sendRecordingCommand('resume')} className="bg-neutral-700 text-neutral-100 hover:bg-neutral-600">
                    Resume
                  </Pill>
                )}
                <Pill title="Stop" onClick={() => sendRecordingCommand('stop')} className="bg-white text-black hover:bg-neutral-200">
                  Stop
                </Pill>
                {discard.armed ? (
                  <Pill title="Click again to confirm" onClick={discard.press} className="bg-red-900 text-red-300">
                    Confirm?
                  </Pill>
                ) : (
                  <Pill title="Discard" onClick={discard.press} className="bg-neutral-800 text-red-400 hover:bg-neutral-700">
                    Discard
                  </Pill>
                )}
              </>
            )}
          </div>
        </>
      ) : (
        <div className="flex items-center gap-1.5">
          <button
            type="button"
            title="Start Recording"
            aria-label="Start Recording"
            onClick={() => sendRecordingCommand('start')}
            className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full bg-red-500 hover:bg-red-600"
          >
            <span className="h-2.5 w-2.5 rounded-full bg-white" />
          </button>
          {/* Two short lines where one does not fit the idle bar's width: never cut short. */}
          <span {...DRAG} className="min-w-0 flex-1 text-[11px] leading-tight text-neutral-400">
            Start Recording
          </span>
          <WindowButtons />
        </div>
      )}
    </main>
  );
}
