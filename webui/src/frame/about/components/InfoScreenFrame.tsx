import type { ReactNode } from 'react';
import { ScreenHeader } from '../../kit/ScreenHeader';

/** The frame the information screens share: header on top, a body that scrolls on its own. */
export function InfoScreenFrame({ title, width, children }: { title: string; width: 576 | 672; children: ReactNode }) {
  return (
    <div className="flex h-full min-h-0 flex-col">
      <ScreenHeader title={title} />
      <div className="min-h-0 flex-1 overflow-y-auto">
        <div className={`mx-auto w-full py-6 ${width === 576 ? 'max-w-[576px]' : 'max-w-[672px]'}`}>{children}</div>
      </div>
    </div>
  );
}
