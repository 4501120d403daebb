import { useEffect, useRef, useState, type ReactNode } from 'react';
import { config } from '../config';
import { browserTexts } from '../i18n/browser';
import { openExternal } from '../lib/external';
import type { Language } from '../lib/language';
import { safeLinkUrl } from '../lib/sanitize';
import type { ServerEntry } from '../lib/servers';
import { Address, CountryLabel, HiddenValue, ServerEmblem } from './common';

interface Props {
  language: Language;
  server: ServerEntry;
  listed: boolean;
  favourite: boolean;
  busy: boolean;
  locale: string;
  onBack: () => void;
  onToggleFavorite: (id: string) => void;
  connection: ReactNode;
}

export function hostForDisplay(ip: string): string {
  const bare = ip.trim().replace(/^\[/, '').replace(/\]$/, '');
  return bare.includes(':') ? `[${bare}]` : bare;
}

export function ServerDetails({ language, server, listed, favourite, busy, locale, onBack, onToggleFavorite, connection }: Props) {
  const t = browserTexts[language];
  const banner = safeLinkUrl(server.bannerUrl, true);
  const [bannerFailed, setBannerFailed] = useState<string>();
  const website = safeLinkUrl(server.website);
  const discord = safeLinkUrl(server.discordUrl);
  const number = new Intl.NumberFormat(locale);
  const tags = server.tags ?? [];
  // Opening the details (Enter on a row, too) takes the focus off the list that is gone.
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => heading.current?.focus({ preventScroll: true }), []);
  return (
    <article className="details" aria-labelledby="details-name">
      <nav className="details-nav">
        <button type="button" className="text-button" id="details-back" disabled={busy} onClick={onBack}>
          ← {t.back}
        </button>
        <bdi className="muted">{server.name}</bdi>
      </nav>
      <div className="details-cover">
        {banner && bannerFailed !== banner ? (
          <img src={banner} alt="" referrerPolicy="no-referrer" onError={() => setBannerFailed(banner)} />
        ) : null}
      </div>
      <header className="details-header">
        <ServerEmblem server={server} large />
        <div className="details-title">
          <p className="eyebrow">NOXAR COMMUNITY</p>
          <h1 id="details-name" tabIndex={-1} ref={heading} title={server.name}>
            <bdi>{server.name}</bdi>
          </h1>
          <div className="details-facts">
            <span className="population">
              <strong>
                {number.format(server.players)} / {server.maxPlayers > 0 ? number.format(server.maxPlayers) : '—'}
              </strong>{' '}
              {t.players}
            </span>
            {server.serverStatus ? (
              <span className={`availability ${server.serverStatus}`}>{server.serverStatus === 'offline' ? t.serverOffline : t.serverOnline}</span>
            ) : null}
            <CountryLabel code={server.countryCode} language={language} />
            {server.gamemode ? <bdi className="tag">{server.gamemode}</bdi> : null}
            {tags.map((tag) => (
              <bdi key={tag} className="tag">
                {tag}
              </bdi>
            ))}
          </div>
        </div>
        {/* One name whatever its state, which the pressed state tells. */}
        <button type="button" className="btn-refresh favourite-wide" id="details-favourite" aria-pressed={favourite} onClick={() => onToggleFavorite(server.id)}>
          <span aria-hidden="true">{favourite ? '♥' : '♡'}</span> {t.favorite}
        </button>
      </header>
      {!listed ? <p className="note" id="details-not-listed">{t.notListed}</p> : null}
      {connection}
      <div className="details-columns">
        <section className="panel">
          <h2>{t.description}</h2>
          <p className="description">{server.description ? <bdi>{server.description}</bdi> : t.noDescription}</p>
          <dl className="facts">
            <dt>{t.mode}</dt>
            <dd>{server.gamemode ? <bdi>{server.gamemode}</bdi> : t.unknown}</dd>
            <dt>{t.country}</dt>
            <dd>
              <CountryLabel code={server.countryCode} language={language} showName />
            </dd>
            <dt>{t.address}</dt>
            <dd id="details-address">
              <HiddenValue value={<Address host={hostForDisplay(server.ip)} port={server.port} />} language={language} />
            </dd>
          </dl>
        </section>
        <section className="panel">
          <h2>{t.access}</h2>
          <p>{server.offline === true ? t.offline : t.online}</p>
          <p className="muted">{t.files}</p>
          <h3>{t.community}</h3>
          <div className="button-row">
            {website ? (
              <button type="button" className="btn-refresh" onClick={() => openExternal(website)}>
                {t.website} ↗
              </button>
            ) : null}
            {discord ? (
              <button type="button" className="btn-refresh" onClick={() => openExternal(discord)}>
                {t.discord} ↗
              </button>
            ) : null}
          </div>
          {!website && !discord ? <p className="muted">{t.noCommunity}</p> : null}
          <button type="button" className="text-button" onClick={() => openExternal(config.communityUrl)}>
            Noxar Discord ↗
          </button>
        </section>
      </div>
    </article>
  );
}
