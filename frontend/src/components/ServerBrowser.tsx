import { browserTexts } from '../i18n/browser';
import { countryName } from '../lib/countries';
import type { Language } from '../lib/language';
import { counted } from '../lib/plural';
import { withoutDirectionControls } from '../lib/sanitize';
import { activeFilterCount, type BrowserState, type Population, type SortOrder, type Tab } from '../lib/serverList';
import type { ServerEntry } from '../lib/servers';
import { useRef, type RefObject } from 'react';
import { useRedact, WorkButton } from './common';
import { ServerList, type ListReturn } from './ServerList';
import { useListAnnouncements } from './useListAnnouncements';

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
  returnTo: RefObject<ListReturn>;
}

export function ServerBrowser(props: Props) {
  const { language, state, onState, list, visible, busy } = props;
  const t = browserTexts[language];
  const redact = useRedact(language);
  const filters = activeFilterCount(state);
  const searching = state.query.trim() !== '' || filters > 0;
  const refreshRef = useRef<HTMLButtonElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  useListAnnouncements({ language, state, list, count: visible.length });
  const resetFilters = () => onState({ query: '', mode: 'all', country: 'all', population: 'all', hideFull: false });

  const tabs: [Tab, string][] = [
    ['servers', t.all],
    ['favorites', t.favorites],
    ['history', t.history],
  ];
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

      <div className="tabs" role="group" aria-label={t.lists}>
        {tabs.map(([tab, label]) => (
          <button key={tab} type="button" className="tab" data-tab={tab} aria-pressed={state.tab === tab} disabled={busy} onClick={() => props.onTab(tab)}>
            {label}
          </button>
        ))}
      </div>

      <div className="browser-tools">
        <div className="search">
          <input
            id="browser-search"
            ref={searchRef}
            type="search"
            autoComplete="off"
            spellCheck={false}
            placeholder={t.search}
            aria-label={t.search}
            value={state.query}
            onChange={(e) => onState({ query: e.target.value })}
          />
          {state.query !== '' ? (
            <button
              type="button"
              className="clear-search"
              aria-label={t.clear}
              onClick={() => {
                onState({ query: '' });
                searchRef.current?.focus();
              }}
            >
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
            <span id="filter-mode-label">{t.mode}</span>
            <select id="filter-mode" aria-labelledby="filter-mode-label" value={state.mode} onChange={(e) => onState({ mode: e.target.value })}>
              <option value="all">{t.allModes}</option>
              {props.choices.modes.map((m) => (
                <option key={m} value={m}>
                  {withoutDirectionControls(m)}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span id="filter-country-label">{t.country}</span>
            <select id="filter-country" aria-labelledby="filter-country-label" value={state.country} onChange={(e) => onState({ country: e.target.value })}>
              <option value="all">{t.allCountries}</option>
              {props.choices.countries.map((c) => (
                <option key={c} value={c}>
                  {countryName(c, language) ?? t.unknown}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span id="filter-population-label">{t.occupancy}</span>
            <select id="filter-population" aria-labelledby="filter-population-label" value={state.population} onChange={(e) => onState({ population: e.target.value as Population })}>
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
        <p id="browser-status">
          {list.loading ? t.loading : counted(visible.length, 'results', t, language)}
        </p>
        <WorkButton className="btn-refresh" id="browser-refresh" ref={refreshRef} working={list.loading} onClick={props.onRefresh}>
          {t.refresh}
        </WorkButton>
      </div>

      {list.error !== undefined ? (
        <div className="alert" id="browser-error">
          <p id="browser-error-message">
            <strong>{t.listError}</strong> <bdi>{redact(list.error)}</bdi>
          </p>
          {/* The alert goes with its button once the list loads: the focus waits on Refresh. */}
          <WorkButton
            className="btn-refresh"
            working={list.loading}
            onClick={() => {
              refreshRef.current?.focus();
              props.onRefresh();
            }}
          >
            {t.retry}
          </WorkButton>
        </div>
      ) : null}

      {list.error !== undefined && visible.length === 0 ? null : (
        <ServerList
          language={language}
          servers={visible}
          favoriteIds={props.favoriteIds}
          busy={busy}
          loading={list.loading}
          locale={props.locale}
          returnTo={props.returnTo}
          onSelect={props.onSelect}
          onToggleFavorite={props.onToggleFavorite}
          label={tabs.find(([tab]) => tab === state.tab)?.[1] ?? t.all}
          empty={
            <div className="empty-state" id="browser-empty">
              <strong>{empty[0]}</strong>
              <span>{empty[1]}</span>
              {searching ? (
                <button type="button" className="btn-refresh" onClick={resetFilters}>
                  {t.reset}
                </button>
              ) : null}
            </div>
          }
        />
      )}
    </section>
  );
}
