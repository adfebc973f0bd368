import { Outlet } from 'react-router';
import { BottomNav } from './BottomNav';

function Column({ nav }: { nav: boolean }) {
  return (
    <div className="flex h-screen flex-col bg-app-bg text-app-text">
      <main className="flex-1 overflow-y-auto p-6">
        <Outlet />
      </main>
      {nav && <BottomNav />}
    </div>
  );
}

export function NavLayout() {
  return <Column nav />;
}

export function PlainLayout() {
  return <Column nav={false} />;
}
