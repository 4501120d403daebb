import { defaultRangeExtractor, useWindowVirtualizer, type Range } from '@tanstack/react-virtual';
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import { browserTexts } from '../i18n/browser';
import type { Language } from '../lib/language';
import type { ServerEntry } from '../lib/servers';
import { countryName } from '../lib/countries';
import { CountryLabel, noCountry, ServerEmblem } from './common';

// Where the list stood when a row's details were opened, so that the way back lands there again.
export interface ListReturn {
  scroll: number;
  openedId: string | null;
  // Set by the details' way back: the opened row takes the focus.
  focusOpened: boolean;
}

export const newListReturn = (): ListReturn => ({ scroll: 0, openedId: null, focusOpened: false });

// Every row has the same height (its emblem's with padding and border; the texts keep one line
// each), so the list knows where each row stands without measuring one.
const rowHeight = 74;
const rowGap = 10;

interface RowProps {
  server: ServerEntry;
  favourite: boolean;
  busy: boolean;
  language: Language;
  number: Intl.NumberFormat;
  onSelect: (server: ServerEntry) => void;
  onToggleFavorite: (id: string) => void;
}

// The row's name says what the row shows, in the row's order: the name, whether it is online,
// the players and the country; then what the button does.
export function rowLabel(server: ServerEntry, language: Language, number: Intl.NumberFormat): string {
  const t = browserTexts[language];
  const parts = [server.name];
  if (server.serverStatus) parts.push(server.serverStatus === 'offline' ? t.serverOffline : t.serverOnline);
  const max = server.maxPlayers > 0 ? ` / ${number.format(server.maxPlayers)}` : '';
  parts.push(`${t.players} ${number.format(server.players)}${max}`);
  parts.push(countryName(server.countryCode, language) ?? noCountry[language]);
  return `${parts.join(', ')}: ${t.details}`;
}

function ServerRow({ server, favourite, busy, language, number, onSelect, onToggleFavorite }: RowProps) {
  const t = browserTexts[language];
  const tags = server.tags && server.tags.length > 0 ? server.tags.slice(0, 3) : server.gamemode ? [server.gamemode] : [];
  return (
    <>
      <button type="button" className="server-open" aria-label={rowLabel(server, language, number)} disabled={busy} onClick={() => onSelect(server)}>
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
        onClick={() => onToggleFavorite(server.id)}
      >
        {favourite ? '♥' : '♡'}
      </button>
    </>
  );
}

interface Props {
  language: Language;
  servers: ServerEntry[];
  favoriteIds: ReadonlySet<string>;
  busy: boolean;
  loading: boolean;
  locale: string;
  returnTo: RefObject<ListReturn>;
  onSelect: (server: ServerEntry) => void;
  onToggleFavorite: (id: string) => void;
  // Shown as the list's last item when nothing is.
  empty: ReactNode;
}

// The result list draws only the rows in and near the window's view; the page itself scrolls.
// The row holding the focus stays drawn wherever the view goes, so the focus is never dropped.
export function ServerList({ language, servers, favoriteIds, busy, loading, locale, returnTo, onSelect, onToggleFavorite, empty }: Props) {
  const listRef = useRef<HTMLUListElement>(null);
  const [listTop, setListTop] = useState(0);
  const [focusedId, setFocusedId] = useState<string | null>(() => (returnTo.current.focusOpened ? returnTo.current.openedId : null));
  const focusedIndex = focusedId === null ? -1 : servers.findIndex((s) => s.id === focusedId);
  const rangeExtractor = useCallback(
    (range: Range) => {
      const drawn = defaultRangeExtractor(range);
      if (focusedIndex < 0 || drawn.includes(focusedIndex)) return drawn;
      return [...drawn, focusedIndex].sort((a, b) => a - b);
    },
    [focusedIndex],
  );

  const virtualizer = useWindowVirtualizer({
    count: servers.length,
    estimateSize: () => rowHeight,
    gap: rowGap,
    overscan: 3,
    scrollMargin: listTop,
    getItemKey: useCallback((index: number) => servers[index].id, [servers]),
    rangeExtractor,
    initialOffset: () => returnTo.current.scroll,
  });

  // The list's place in the page moves with the filter panel, alerts and the header's wrapping.
  useLayoutEffect(() => {
    const top = (listRef.current?.getBoundingClientRect().top ?? 0) + window.scrollY;
    if (Math.abs(top - listTop) >= 1) setListTop(top);
  });

  // Coming back the list stands where it stood.
  useLayoutEffect(() => {
    window.scrollTo({ top: returnTo.current.scroll, behavior: 'instant' });
  }, [returnTo]);
  // From the details the opened row takes the focus, once it is drawn.
  useLayoutEffect(() => {
    const back = returnTo.current;
    if (!back.focusOpened || back.openedId === null) return;
    const row = listRef.current?.querySelector<HTMLElement>(`li[data-server-id="${CSS.escape(back.openedId)}"] .server-open`);
    if (!row && servers.some((s) => s.id === back.openedId)) return;
    back.focusOpened = false;
    row?.focus({ preventScroll: true });
  });

  const number = useMemo(() => new Intl.NumberFormat(locale), [locale]);
  const rows = virtualizer.getVirtualItems();
  return (
    <ul
      className="server-list"
      id="server-list"
      role="list"
      aria-busy={loading}
      ref={listRef}
      style={servers.length > 0 ? { height: virtualizer.getTotalSize() } : undefined}
      onFocus={(e) => setFocusedId(e.target.closest('li')?.getAttribute('data-server-id') ?? null)}
    >
      {rows.map((row) => {
        const server = servers[row.index];
        return (
          <li
            key={row.key}
            data-index={row.index}
            data-server-id={server.id}
            role="listitem"
            aria-setsize={servers.length}
            aria-posinset={row.index + 1}
            className={server.serverStatus === 'offline' ? 'server-row offline' : 'server-row'}
            style={{ height: rowHeight, transform: `translateY(${row.start - listTop}px)` }}
          >
            <ServerRow
              server={server}
              favourite={favoriteIds.has(server.id)}
              busy={busy}
              language={language}
              number={number}
              onSelect={onSelect}
              onToggleFavorite={onToggleFavorite}
            />
          </li>
        );
      })}
      {!loading && servers.length === 0 ? empty : null}
    </ul>
  );
}
