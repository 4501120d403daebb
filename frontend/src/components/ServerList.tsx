import { defaultRangeExtractor, useWindowVirtualizer, type Range } from '@tanstack/react-virtual';
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode, type RefObject } from 'react';
import { browserTexts } from '../i18n/browser';
import type { Language } from '../lib/language';
import { movedIndex } from '../lib/listKeys';
import type { ServerEntry } from '../lib/servers';
import { rowLabel, ServerRowContent } from './ServerRow';
import { useAnnounce } from './useAnnounce';

export { rowLabel };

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
  // The list's name: the tab it shows.
  label: string;
  // Shown after the list, outside it, when nothing is listed.
  empty: ReactNode;
}

// The result list draws only the rows in and near the window's view; the page itself scrolls.
// It is one Tab stop: a list box whose rows are its options, with the focus moving between them
// by the arrows, Home, End and the page keys. The row holding that stop stays drawn wherever the
// view goes, so the stop and the focus are never dropped. Enter or Space opens the row's server,
// F switches its favourite.
export function ServerList({ language, servers, favoriteIds, busy, loading, locale, returnTo, onSelect, onToggleFavorite, label, empty }: Props) {
  const listRef = useRef<HTMLUListElement>(null);
  const [listTop, setListTop] = useState(0);
  // The row that is the list's Tab stop, by id; by place when that row left the list.
  const [active, setActive] = useState(() => ({ id: returnTo.current.focusOpened ? returnTo.current.openedId : null, index: 0 }));
  const found = active.id === null ? -1 : servers.findIndex((s) => s.id === active.id);
  const activeIndex = servers.length === 0 ? -1 : found >= 0 ? found : Math.min(active.index, servers.length - 1);
  // Set by a key that moved the stop: the row takes the focus once it is drawn.
  const focusWanted = useRef(returnTo.current.focusOpened);
  const focusInside = useRef(false);
  const say = useAnnounce(language);
  const rangeExtractor = useCallback(
    (range: Range) => {
      const drawn = defaultRangeExtractor(range);
      if (activeIndex < 0 || drawn.includes(activeIndex)) return drawn;
      return [...drawn, activeIndex].sort((a, b) => a - b);
    },
    [activeIndex],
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
  // The stop's row takes the focus when a key moved it, when the details are left for it, and
  // when the focused row left the list (a favourite removed in the favourites).
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || activeIndex < 0) return;
    const lost = focusInside.current && !list.contains(document.activeElement);
    if (!focusWanted.current && !lost) return;
    const row = list.querySelector<HTMLElement>(`li[data-index="${activeIndex}"]`);
    if (!row) return;
    focusWanted.current = false;
    returnTo.current.focusOpened = false;
    row.focus({ preventScroll: true });
  });

  const moveTo = (index: number) => {
    focusWanted.current = true;
    setActive({ id: servers[index].id, index });
    virtualizer.scrollToIndex(index, { align: 'auto' });
  };
  const onKeyDown = (event: KeyboardEvent<HTMLUListElement>) => {
    if (activeIndex < 0 || event.altKey || event.ctrlKey || event.metaKey) return;
    const page = Math.floor(window.innerHeight / (rowHeight + rowGap)) - 1;
    const next = movedIndex(event.key, activeIndex, servers.length, page);
    const server = servers[activeIndex];
    if (next !== undefined) moveTo(next);
    else if (event.key === 'Enter' || event.key === ' ') {
      if (!busy) onSelect(server);
    } else if (event.key === 'f' || event.key === 'F') {
      // The row's name changes in place, which no screen reader hears: the change is told.
      const t = browserTexts[language];
      say(`${server.name}: ${favoriteIds.has(server.id) ? t.favoriteRemoved : t.favoriteAdded}`);
      onToggleFavorite(server.id);
    } else return;
    event.preventDefault();
  };

  const number = useMemo(() => new Intl.NumberFormat(locale), [locale]);
  const rows = virtualizer.getVirtualItems();
  return (
    <>
      <ul
        className="server-list"
        id="server-list"
        role="listbox"
        aria-label={label}
        aria-busy={loading}
        hidden={servers.length === 0}
        ref={listRef}
        style={servers.length > 0 ? { height: virtualizer.getTotalSize() } : undefined}
        onKeyDown={onKeyDown}
        onFocus={(e) => {
          focusInside.current = true;
          const row = e.target.closest('li');
          const index = Number(row?.getAttribute('data-index') ?? -1);
          if (!row || index < 0 || !servers[index]) return;
          setActive({ id: servers[index].id, index });
          // A click or a script that focuses a part of a row focuses the row: it alone says its place.
          if ((e.target as Element) !== row) row.focus({ preventScroll: true });
        }}
        onBlur={(e) => {
          if (!listRef.current?.contains(e.relatedTarget as Node | null)) focusInside.current = false;
        }}
      >
        {rows.map((row) => {
          const server = servers[row.index];
          const favourite = favoriteIds.has(server.id);
          return (
            <li
              key={row.key}
              data-index={row.index}
              data-server-id={server.id}
              role="option"
              tabIndex={row.index === activeIndex ? 0 : -1}
              aria-setsize={servers.length}
              aria-posinset={row.index + 1}
              aria-disabled={busy ? true : undefined}
              aria-keyshortcuts="F"
              aria-label={rowLabel(server, language, number, favourite)}
              className={server.serverStatus === 'offline' ? 'server-row offline' : 'server-row'}
              style={{ height: rowHeight, transform: `translateY(${row.start - listTop}px)` }}
              onClick={() => {
                if (!busy) onSelect(server);
              }}
            >
              <ServerRowContent server={server} favourite={favourite} language={language} number={number} onToggleFavorite={onToggleFavorite} />
            </li>
          );
        })}
      </ul>
      {!loading && servers.length === 0 ? empty : null}
    </>
  );
}
