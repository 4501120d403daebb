import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { LauncherApp } from './components/LauncherApp';
import { installAnnouncer } from './lib/announcer';
import './fonts.css';
import './styles.css';

// The live regions exist before anything is said through them.
installAnnouncer();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <LauncherApp />
  </StrictMode>,
);
