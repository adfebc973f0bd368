import type { ReactNode } from 'react';

export interface ScrollRegionProps {
  /** What the region holds, as a reader names it. */
  label: string;
  className?: string;
  children: ReactNode;
}

/**
 * A part of a screen that scrolls on its own, and is a Tab stop so that the arrow and page keys
 * scroll it: text with no control in it could otherwise be scrolled only by the pointer.
 */
export function ScrollRegion({ label, className = '', children }: ScrollRegionProps) {
  return (
    <div
      role="region"
      aria-label={label}
      tabIndex={0}
      data-scroller
      className={`overflow-y-auto focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-app-primary-dark ${className}`}
    >
      {children}
    </div>
  );
}
