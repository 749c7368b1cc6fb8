import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App, preloadWindow, prepareWindow, readRoute, watchWindowFocus } from './app';
import { startPageLanguage } from './i18n';
import './styles.css';

// Before anything is drawn: the interface language (one choice for all windows), the query
// cache's focus watch, and the window's start-up checks; then the window kind from the URL, whose
// screen chunk loads meanwhile. A window whose start-up failed draws nothing: the user has the
// error message.
const { i18n } = startPageLanguage();
watchWindowFocus();
const route = readRoute(window.location.search);
preloadWindow(route);

void prepareWindow(i18n).then((ready) => {
  if (!ready) return;
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <App route={route} />
    </StrictMode>,
  );
});
