// First, so that the session's reads are under way before the rest of the page is evaluated.
import './shared/session/startSessionRead';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { AppRoot } from './app/AppRoot';
import { preloadStartScreens } from './app/AppRoutes';
import { connectSession } from './app/connectSession';

connectSession();

// The first screen's chunk is asked for before the root's first render takes the page's thread.
preloadStartScreens();
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
