import { useContext, useEffect, useState, type ReactNode } from 'react';
import { config } from '../config';
import { homeTexts } from '../i18n/home';
import { openExternal } from '../lib/external';
import type { Language } from '../lib/language';
import type { ServerEntry } from '../lib/servers';
import { Address, HiddenValue, StreamerModeContext } from './common';

const lastHidden = { de: 'Letzter Server ausgeblendet', en: 'Last server hidden', ru: 'Последний сервер скрыт' };
const show = { de: 'Anzeigen', en: 'Show', ru: 'Показать' };

interface ShortcutProps {
  language: Language;
  last: ServerEntry | undefined;
  favorites: number;
  disabled: boolean;
  onBrowse: () => void;
  onFavorites: () => void;
  onHistory: () => void;
  onOpen: (server: ServerEntry) => void;
}

export function HomeShortcuts({ language, last, favorites, disabled, onBrowse, onFavorites, onHistory, onOpen }: ShortcutProps) {
  const t = homeTexts[language];
  const streamer = useContext(StreamerModeContext);
  const [revealed, setRevealed] = useState(false);
  useEffect(() => setRevealed(false), [streamer, last?.ip, last?.port]);
  const hidden = streamer && last !== undefined && !revealed;
  return (
    <div className="home-shortcuts">
      <button type="button" className="shortcut browse-card" disabled={disabled} onClick={onBrowse}>
        <span className="eyebrow">NOXHOLD</span>
        <strong>{t.browse}</strong>
        <span className="muted">{t.browseHint}</span>
        <span className="accent">{t.live} →</span>
      </button>
      <div className="shortcut last-card" id="last-played">
        <span className="eyebrow">{t.last}</span>
        <strong id="last-played-title">{hidden ? lastHidden[language] : last ? <bdi>{last.name}</bdi> : t.noLast}</strong>
        {last && hidden ? (
          <button type="button" className="text-button" onClick={() => setRevealed(true)}>
            {show[language]}
          </button>
        ) : last ? (
          <>
            <span className="muted">
              <HiddenValue value={<Address host={last.ip} port={last.port} />} language={language} />
            </span>
            <button type="button" className="text-button" disabled={disabled} onClick={() => onOpen(last)}>
              {t.resume} →
            </button>
          </>
        ) : (
          <span className="muted">{homeTexts[language].featuredHint}</span>
        )}
      </div>
      <div className="shortcut small-buttons">
        <button type="button" className="btn-refresh" disabled={disabled} onClick={onFavorites}>
          {t.favorites} {String(favorites).padStart(2, '0')}
        </button>
        <button type="button" className="btn-refresh" disabled={disabled} onClick={onHistory}>
          {t.history} →
        </button>
      </div>
    </div>
  );
}

export function WorldBanner({ language, disabled, onBrowse }: { language: Language; disabled: boolean; onBrowse: () => void }) {
  const t = homeTexts[language];
  return (
    <section className="world-banner">
      <p className="eyebrow">{t.featured}</p>
      <h1>{t.featuredBody}</h1>
      <p className="muted">{t.featuredHint}</p>
      <button type="button" className="btn-join" disabled={disabled} onClick={onBrowse}>
        {t.browse} →
      </button>
    </section>
  );
}

export function HomeSidebar({
  language,
  ready,
  onSetup,
  releasePanel,
}: {
  language: Language;
  ready: boolean;
  onSetup: () => void;
  releasePanel?: ReactNode;
}) {
  const t = homeTexts[language];
  return (
    <aside className="home-sidebar">
      <section className={ready ? 'panel readiness ready' : 'panel readiness'} id="readiness">
        <p className="eyebrow">SKYRIM SPECIAL EDITION</p>
        <h2>{ready ? t.ready : t.missing}</h2>
        <p className="muted">{t.statusHint}</p>
        <button type="button" className="text-button" onClick={onSetup}>
          {t.settings} →
        </button>
      </section>
      {releasePanel}
      <section className="panel guide">
        <p className="eyebrow">{t.notices}</p>
        <h2>{t.account}</h2>
        <p className="muted">{t.authHint}</p>
        <button type="button" className="text-button" onClick={() => openExternal(`${config.apiHost}/account`)}>
          {t.account} ↗
        </button>
      </section>
      <button type="button" className="panel host-panel" onClick={() => openExternal(`${config.managementSite}/index.php`)}>
        <span className="eyebrow">NOXAR CREATORS</span>
        <strong>{t.host}</strong>
        <span className="muted">{t.hostHint}</span>
        <span aria-hidden="true">↗</span>
      </button>
    </aside>
  );
}
