import type { ReactNode } from 'react';
import { Outlet } from 'react-router';

/** The window's column: the routed screen in a scrollable area, and what stands below it. */
export function LayoutColumn({ below }: { below?: ReactNode }) {
  return (
    <div className="flex h-screen flex-col bg-app-bg text-app-text">
      <main className="flex-1 overflow-y-auto p-6">
        <Outlet />
      </main>
      {below}
    </div>
  );
}

export function PlainLayout() {
  return <LayoutColumn />;
}
