import type { ReactNode } from 'react';
import { ScreenHeader } from '../../../../shared/kit/ScreenHeader';
import { ScrollRegion } from '../../../../shared/kit/ScrollRegion';

/** The frame the information screens share: header on top, a body that scrolls on its own, by keyboard too. */
export function InfoScreenFrame({ title, width, children }: { title: string; width: 576 | 672; children: ReactNode }) {
  return (
    <div className="flex h-full min-h-0 flex-col">
      <ScreenHeader title={title} />
      <ScrollRegion label={title} className="min-h-0 flex-1">
        <div className={`mx-auto w-full py-6 ${width === 576 ? 'max-w-[576px]' : 'max-w-[672px]'}`}>{children}</div>
      </ScrollRegion>
    </div>
  );
}
