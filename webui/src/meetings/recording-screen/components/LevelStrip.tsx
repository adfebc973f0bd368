export const MAX_LEVEL_BARS = 200;

/** The newest levels, oldest on the left; a new session fills in from the right. */
export function LevelStrip({ levels }: { levels: readonly number[] }) {
  const offset = levels.length - MAX_LEVEL_BARS;
  return (
    <div className="flex h-20 w-[85%] items-center justify-center rounded-full bg-[#FFF0F0]" aria-hidden="true">
      <div className="flex h-10 items-center overflow-hidden" data-testid="level-strip">
        {Array.from({ length: MAX_LEVEL_BARS }, (_, index) => {
          const level = offset + index >= 0 ? levels[offset + index] : 0;
          return (
            <span
              key={index}
              className="shrink-0 rounded-full"
              style={{
                width: 0.9,
                margin: '0 1px',
                height: Math.max(1, 4 + 78 * level),
                background: '#FF6B6B',
                opacity: level > 0 ? 1 : 0.25,
              }}
            />
          );
        })}
      </div>
    </div>
  );
}
