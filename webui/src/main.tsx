// First, so that the session's reads are under way before anything else is fetched.
import './shared/session/startSessionRead';
import './index.css';
import { preloadFirstScreen } from './app/firstScreens';
import { loggableError } from './shared/kit/loggableError';

// The UI library comes in its own chunk, fetched beside the first screen's while the session is
// read. The root's first render waits for the first screen's chunks and the session read, so that
// it draws that screen in one pass: rendered at once, the root would only suspend, render nothing
// and take the page's thread while they load.
const firstScreen = preloadFirstScreen();
import('./app/renderRoot')
  .then(async ({ renderRoot }) => {
    await firstScreen;
    renderRoot();
  })
  .catch((error) => console.error('[startup] could not load the page:', loggableError(error)));
