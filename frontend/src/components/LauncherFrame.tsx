import { useRef } from 'react';
import { config } from '../config';
import { appTexts } from '../i18n/app';
import { browserTexts } from '../i18n/browser';
import { homeTexts } from '../i18n/home';
import { openExternal } from '../lib/external';
import { languageNames, languages, type Language } from '../lib/language';
import { counted } from '../lib/plural';
import type { ServerEntry } from '../lib/servers';
import { CrashReportCenter } from './CrashReportCenter';
import { useHeaderSticky } from './useHeaderSticky';
import type { LauncherViews } from './useLauncherViews';

const docsText = {
  de: 'Dokumentation für Serverbetreiber',
  en: 'Server operator documentation',
  ru: 'Документация для владельцев серверов',
};

interface HeaderProps {
  language: Language;
  onLanguage: (language: Language) => void;
  views: LauncherViews;
  entries: ServerEntry[];
  busy: boolean;
  settingsOpen: boolean;
  onToggleSettings: () => void;
}

export function LauncherHeader({ language, onLanguage, views, entries, busy, settingsOpen, onToggleSettings }: HeaderProps) {
  const t = appTexts[language];
  const tb = browserTexts[language];
  const th = homeTexts[language];
  const headerRef = useRef<HTMLElement>(null);
  const sticky = useHeaderSticky(headerRef);
  const { view } = views;
  const totalPlayers = entries.reduce((sum, s) => sum + (Number.isFinite(s.players) ? s.players : 0), 0);
  return (
    <header className={sticky ? 'app-header' : 'app-header scrolls'} ref={headerRef}>
      <button type="button" className="brand" aria-label={`Noxhold · ${tb.home}`} disabled={busy} onClick={() => views.showView('home')}>
        <span className="brand-mark" aria-hidden="true">
          N
        </span>
        <span className="brand-lettering">Noxhold</span>
      </button>
      <nav className="main-nav" aria-label="Navigation">
        <button type="button" id="nav-browse" aria-current={view === 'browse' || view === 'details' ? 'page' : undefined} disabled={busy} onClick={() => views.showTab('servers')}>
          {tb.title}
        </button>
        <button type="button" onClick={() => openExternal(`${config.communitySite}/`)}>
          {config.communitySiteName} ↗
        </button>
        <button type="button" onClick={() => openExternal(`${config.apiHost}/account`)}>
          {th.account} ↗
        </button>
        <button type="button" onClick={() => openExternal(config.communityUrl)}>
          {th.community} ↗
        </button>
      </nav>
      <p className="metrics" id="metrics">
        {counted(totalPlayers, 'metricPlayers', t, language)} · {counted(entries.length, 'metricServers', t, language)}
      </p>
      <div className="language-row" role="group" aria-label={t.languageLabel}>
        {languages.map((code) => (
          <button
            key={code}
            type="button"
            data-language={code}
            lang={code}
            aria-label={languageNames[code]}
            aria-pressed={language === code}
            disabled={busy}
            onClick={() => onLanguage(code)}
          >
            {code.toUpperCase()}
          </button>
        ))}
      </div>
      <button type="button" className="btn-refresh settings-toggle" aria-expanded={settingsOpen} disabled={busy} onClick={onToggleSettings}>
        {th.settings}
      </button>
    </header>
  );
}

export function LauncherFooter({ language }: { language: Language }) {
  return (
    <footer className="app-footer">
      <span>Noxhold · v{config.version} · Velmora</span>
      <CrashReportCenter language={language} />
      <button type="button" className="text-button" onClick={() => openExternal(`${config.docsUrl}?lang=${language}`)}>
        {docsText[language]} ↗
      </button>
      <span className="muted">Independent worlds. Shared adventures.</span>
    </footer>
  );
}
