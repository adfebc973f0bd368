// First, so that the session's reads are under way before the rest of the page is evaluated.
import './frame/session/startSessionRead';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { AppRoot } from './frame/app/AppRoot';
import { preloadStartScreens } from './frame/app/AppRoutes';
import { connectSession } from './frame/app/connectSession';

connectSession();

// The first screen's chunk is asked for before the root's first render takes the page's thread.
preloadStartScreens();
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
