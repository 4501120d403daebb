import { browserTexts } from '../i18n/browser';
import { countryName } from '../lib/countries';
import type { Language } from '../lib/language';
import { counted } from '../lib/plural';
import { withoutDirectionControls } from '../lib/sanitize';
import { activeFilterCount, type BrowserState, type Population, type SortOrder, type Tab } from '../lib/serverList';
import type { ServerEntry } from '../lib/servers';
import { CountryLabel, ServerEmblem, useRedact } from './common';

export interface ListState {
  entries: ServerEntry[];
  loading: boolean;
  error?: string;
}

interface Props {
  language: Language;
  state: BrowserState;
  onState: (change: Partial<BrowserState>) => void;
  list: ListState;
  visible: ServerEntry[];
  favoriteIds: ReadonlySet<string>;
  choices: { modes: string[]; countries: string[] };
  busy: boolean;
  onRefresh: () => void;
  onSelect: (server: ServerEntry) => void;
  onToggleFavorite: (id: string) => void;
  onTab: (tab: Tab) => void;
  onDirect: () => void;
  locale: string;
}

export function ServerBrowser(props: Props) {
  const { language, state, onState, list, visible, busy } = props;
  const t = browserTexts[language];
  const redact = useRedact(language);
  const filters = activeFilterCount(state);
  const searching = state.query.trim() !== '' || filters > 0;
  const resetFilters = () => onState({ query: '', mode: 'all', country: 'all', population: 'all', hideFull: false });
  const number = new Intl.NumberFormat(props.locale);

  let empty: [string, string] = [t.noResults, t.noResultsHint];
  if (!searching && state.tab === 'favorites') empty = [t.noFavorites, t.favoritesHint];
  if (!searching && state.tab === 'history') empty = [t.noHistory, t.historyHint];

  return (
    <section className="browser" aria-labelledby="browser-title">
      <header className="browser-heading">
        <div>
          <p className="eyebrow">NOXHOLD</p>
          <h1 id="browser-title">{t.title}</h1>
          <p className="muted">{t.intro}</p>
        </div>
        <button type="button" className="text-button" id="browser-direct" disabled={busy} onClick={props.onDirect}>
          {t.direct} ↗
        </button>
      </header>

      <div className="tabs" role="group">
        {(
          [
            ['servers', t.all],
            ['favorites', t.favorites],
            ['history', t.history],
          ] as [Tab, string][]
        ).map(([tab, label]) => (
          <button key={tab} type="button" className="tab" data-tab={tab} aria-pressed={state.tab === tab} disabled={busy} onClick={() => props.onTab(tab)}>
            {label}
          </button>
        ))}
      </div>

      <div className="browser-tools">
        <div className="search">
          <input
            id="browser-search"
            type="search"
            autoComplete="off"
            spellCheck={false}
            placeholder={t.search}
            aria-label={t.search}
            value={state.query}
            onChange={(e) => onState({ query: e.target.value })}
          />
          {state.query !== '' ? (
            <button type="button" className="clear-search" aria-label={t.clear} onClick={() => onState({ query: '' })}>
              ×
            </button>
          ) : null}
        </div>
        <button
          type="button"
          className="btn-refresh filter-toggle"
          id="browser-filters"
          aria-expanded={state.filtersOpen}
          onClick={() => onState({ filtersOpen: !state.filtersOpen })}
        >
          {t.filters}
          {filters > 0 ? <span className="badge">{filters}</span> : null}
        </button>
        <label className="sort">
          <span className="sr-only">{t.sort}</span>
          <select id="browser-sort" aria-label={t.sort} value={state.sort} onChange={(e) => onState({ sort: e.target.value as SortOrder })}>
            <option value="players_desc">{t.playersDown}</option>
            <option value="players_asc">{t.playersUp}</option>
            <option value="name_asc">{t.name}</option>
          </select>
        </label>
      </div>

      {state.filtersOpen ? (
        <div className="filter-panel" id="filter-panel">
          <label className="field">
            <span>{t.mode}</span>
            <select id="filter-mode" value={state.mode} onChange={(e) => onState({ mode: e.target.value })}>
              <option value="all">{t.allModes}</option>
              {props.choices.modes.map((m) => (
                <option key={m} value={m}>
                  {withoutDirectionControls(m)}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span>{t.country}</span>
            <select id="filter-country" value={state.country} onChange={(e) => onState({ country: e.target.value })}>
              <option value="all">{t.allCountries}</option>
              {props.choices.countries.map((c) => (
                <option key={c} value={c}>
                  {countryName(c, language) ?? t.unknown}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span>{t.occupancy}</span>
            <select id="filter-population" value={state.population} onChange={(e) => onState({ population: e.target.value as Population })}>
              <option value="all">{t.allOccupancies}</option>
              <option value="empty">{t.emptyOnly}</option>
              <option value="active">{t.activeOnly}</option>
              <option value="busy">{t.busyOnly}</option>
            </select>
          </label>
          <label className="switch">
            <input id="filter-hide-full" type="checkbox" role="switch" checked={state.hideFull} onChange={(e) => onState({ hideFull: e.target.checked })} />
            <span>{t.hideFull}</span>
          </label>
          <button type="button" className="text-button" onClick={resetFilters}>
            {t.reset}
          </button>
        </div>
      ) : null}

      <div className="list-status">
        <p role="status" aria-live="polite" id="browser-status">
          {list.loading ? t.loading : counted(visible.length, 'results', t, language)}
        </p>
        <button type="button" className="btn-refresh" id="browser-refresh" disabled={list.loading} onClick={props.onRefresh}>
          {t.refresh}
        </button>
      </div>

      {list.error !== undefined ? (
        <div className="alert" role="alert" id="browser-error">
          <strong>{t.listError}</strong>
          <bdi>{redact(list.error)}</bdi>
          <button type="button" className="btn-refresh" disabled={list.loading} onClick={props.onRefresh}>
            {t.retry}
          </button>
        </div>
      ) : null}

      {list.error !== undefined && visible.length === 0 ? null : (
        <ul className="server-list" id="server-list" aria-busy={list.loading}>
          {visible.map((server) => {
            const favourite = props.favoriteIds.has(server.id);
            const tags = server.tags && server.tags.length > 0 ? server.tags.slice(0, 3) : server.gamemode ? [server.gamemode] : [];
            return (
              <li key={server.id} className={server.serverStatus === 'offline' ? 'server-row offline' : 'server-row'} data-server-id={server.id}>
                <button type="button" className="server-open" aria-label={`${server.name}: ${t.details}`} disabled={busy} onClick={() => props.onSelect(server)}>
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
                </button>
                <button
                  type="button"
                  className="favourite"
                  aria-pressed={favourite}
                  aria-label={`${favourite ? t.removeFavorite : t.addFavorite}: ${server.name}`}
                  onClick={() => props.onToggleFavorite(server.id)}
                >
                  {favourite ? '♥' : '♡'}
                </button>
              </li>
            );
          })}
          {!list.loading && visible.length === 0 ? (
            <li className="empty-state" id="browser-empty">
              <strong>{empty[0]}</strong>
              <span>{empty[1]}</span>
              {searching ? (
                <button type="button" className="btn-refresh" onClick={resetFilters}>
                  {t.reset}
                </button>
              ) : null}
            </li>
          ) : null}
        </ul>
      )}
    </section>
  );
}
