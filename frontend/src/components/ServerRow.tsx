import { browserTexts } from '../i18n/browser';
import { countryName } from '../lib/countries';
import type { Language } from '../lib/language';
import type { ServerEntry } from '../lib/servers';
import { CountryLabel, noCountry, ServerEmblem } from './common';

// The row's name says what the row shows, in the row's order: the name, whether it is online,
// the players, the country and whether it is a favourite; then what Enter does.
export function rowLabel(server: ServerEntry, language: Language, number: Intl.NumberFormat, favourite = false): string {
  const t = browserTexts[language];
  const parts = [server.name];
  if (server.serverStatus) parts.push(server.serverStatus === 'offline' ? t.serverOffline : t.serverOnline);
  const max = server.maxPlayers > 0 ? ` / ${number.format(server.maxPlayers)}` : '';
  parts.push(`${t.players} ${number.format(server.players)}${max}`);
  parts.push(countryName(server.countryCode, language) ?? noCountry[language]);
  if (favourite) parts.push(t.favorite);
  return `${parts.join(', ')}: ${t.details}`;
}

interface Props {
  server: ServerEntry;
  favourite: boolean;
  language: Language;
  number: Intl.NumberFormat;
  onToggleFavorite: (id: string) => void;
}

// What a row shows. The row itself is the list's option and takes the keys; the heart is for the
// pointer (the keyboard's way to it is F on the row), so it is no stop of its own.
export function ServerRowContent({ server, favourite, language, number, onToggleFavorite }: Props) {
  const t = browserTexts[language];
  const tags = server.tags && server.tags.length > 0 ? server.tags.slice(0, 3) : server.gamemode ? [server.gamemode] : [];
  return (
    <>
      <div className="server-open">
        <ServerEmblem server={server} />
        <span className="server-main">
          <span className="server-name">
            <bdi>{server.name}</bdi>
          </span>
          <span className="server-line">
            <bdi>{server.description || server.gamemode || t.details}</bdi>
          </span>
        </span>
        {server.serverStatus ? (
          <span className={`availability ${server.serverStatus}`}>{server.serverStatus === 'offline' ? t.serverOffline : t.serverOnline}</span>
        ) : null}
        <span className="server-tags">
          {tags.map((tag) => (
            <bdi key={tag} className="tag">
              {tag}
            </bdi>
          ))}
        </span>
        <CountryLabel code={server.countryCode} language={language} />
        <span className="population">
          <strong>
            {number.format(server.players)} / {server.maxPlayers > 0 ? number.format(server.maxPlayers) : '—'}
          </strong>
          <small>{t.players}</small>
        </span>
        <span className="arrow" aria-hidden="true">
          →
        </span>
      </div>
      <button
        type="button"
        className="favourite"
        tabIndex={-1}
        aria-pressed={favourite}
        aria-label={`${t.favorite}: ${server.name}`}
        onClick={(event) => {
          event.stopPropagation();
          onToggleFavorite(server.id);
        }}
      >
        {favourite ? '♥' : '♡'}
      </button>
    </>
  );
}
