import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App, readView, watchWindowFocus } from './app';
import { startPageLanguage } from './i18n';
import { distributionProfile } from './services/edition';
import './styles.css';

// Before anything is drawn: the title, the interface language (one choice for all windows) and
// the query cache's focus watch; then the window kind from the URL.
document.title = distributionProfile.productName;
startPageLanguage();
watchWindowFocus();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App view={readView(window.location.search)} />
  </StrictMode>,
);
