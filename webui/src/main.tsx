import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { AppRoot } from './frame/app/AppRoot';
import { openSettingsFile } from './frame/session/settingsStore';

// The stored session is the first thing a window reads; its file opens while the first render
// runs. A failed open is tried again, and reported, by the session's own read.
openSettingsFile().catch(() => undefined);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
