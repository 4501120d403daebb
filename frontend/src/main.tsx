import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { LauncherApp } from './components/LauncherApp';
import './fonts.css';
import './styles.css';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <LauncherApp />
  </StrictMode>,
);
