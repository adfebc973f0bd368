import { BottomNav } from './BottomNav';
import { LayoutColumn } from './layouts';

// Apart from the plain layout: the bottom navigation's record button brings the recording code,
// which loads with the screens that show it.
export function NavLayout() {
  return <LayoutColumn below={<BottomNav />} />;
}
