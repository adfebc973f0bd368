import type { ReactNode } from 'react';

const BOLD_RUN = /(\*\*[^*]+\*\*)/;

const isBoldPiece = (piece: string) => piece.length > 4 && piece.startsWith('**') && piece.endsWith('**');

/** A line with its "**bold**" runs in bold; every other character as typed. */
export function renderBold(line: string): ReactNode[] {
  return line
    .split(BOLD_RUN)
    .filter((piece) => piece !== '')
    .map((piece, index) => (isBoldPiece(piece) ? <strong key={index}>{piece.slice(2, -2)}</strong> : piece));
}

function renderLine(raw: string, index: number): ReactNode {
  const line = raw.trim();
  if (line === '') return null;
  if (line.startsWith('### ')) {
    return (
      <p key={index} className="mb-1.5 font-bold text-app-text">
        {renderBold(line.slice(4))}
      </p>
    );
  }
  if (line.startsWith('## ') || line.startsWith('# ')) {
    return (
      <p key={index} className="mb-1.5 font-bold tracking-wider text-[#FF6B6B] uppercase">
        {renderBold(line.replace(/^#{1,2}\s+/, ''))}
      </p>
    );
  }
  const bullet = /^[-*]\s+/.exec(line);
  if (bullet) {
    return (
      <p key={index} className="mb-1.5 pl-4">
        {'• '}
        {renderBold(line.slice(bullet[0].length))}
      </p>
    );
  }
  return (
    <p key={index} className="mb-1.5">
      {renderBold(line)}
    </p>
  );
}

/**
 * The few markdown forms summaries and action items use, as React elements: the service's text is
 * never handed to the page as HTML.
 */
export function MiniMarkdown({ text, className }: { text: string; className?: string }) {
  return <div className={className}>{text.split('\n').map(renderLine)}</div>;
}
