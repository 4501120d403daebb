// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { createElement as h, type RefObject } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ServerEntry } from '../lib/servers';
import type { Language } from '../lib/language';
import { newListReturn, rowLabel, ServerList, type ListReturn } from './ServerList';

// The test page has no layout: the window is 1280x820 and the page is as tall as the list makes it.
const rowHeight = 74;
beforeEach(() => {
  vi.spyOn(Element.prototype, 'scrollHeight', 'get').mockImplementation(function (this: Element) {
    return this === document.documentElement ? parseFloat(document.getElementById('server-list')?.style.height || '0') : 0;
  });
  const rect = Element.prototype.getBoundingClientRect;
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    return this.id === 'server-list' ? new DOMRect(0, -window.scrollY, 1200, 0) : rect.call(this);
  });
  Object.defineProperty(window, 'innerHeight', { configurable: true, value: 820 });
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1280 });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  window.scrollTo(0, 0);
});

const servers = (count: number): ServerEntry[] =>
  Array.from({ length: count }, (_, i) => ({ id: `s${i}`, name: `Server ${i}`, ip: '127.0.0.1', port: 7000 + (i % 1000), players: i % 50, maxPlayers: 50 }));

function list(entries: ServerEntry[], returnTo: RefObject<ListReturn> = { current: newListReturn() }, loading = false, change: Record<string, unknown> = {}) {
  return h(ServerList, {
    language: 'en',
    servers: entries,
    favoriteIds: new Set(['s1']),
    busy: false,
    loading,
    locale: 'en',
    returnTo,
    onSelect: () => undefined,
    onToggleFavorite: () => undefined,
    label: 'All servers',
    empty: h('p', { id: 'browser-empty' }, 'No servers'),
    ...change,
  });
}

const drawn = () => [...document.querySelectorAll<HTMLElement>('li.server-row')].map((li) => Number(li.dataset.index));
const scrollTo = (top: number) =>
  act(() => {
    window.scrollTo(0, top);
    window.dispatchEvent(new Event('scroll'));
  });

describe('the server list draws only the rows near the view', () => {
  it('keeps a handful of 3,000 rows in the page, sized as the whole list', () => {
    render(list(servers(3000)));
    const rows = drawn();
    expect(rows.length).toBeGreaterThan(5);
    expect(rows.length).toBeLessThan(30);
    expect(rows[0]).toBe(0);
    expect(document.getElementById('server-list')!.style.height).toBe(`${3000 * (rowHeight + 10) - 10}px`);
    const first = document.querySelector('li.server-row')!;
    expect(first.getAttribute('aria-setsize')).toBe('3000');
    expect(first.getAttribute('aria-posinset')).toBe('1');
    // The heart is for the pointer; its name stays, its state is pressed or not.
    const heart = document.querySelector('li[data-server-id="s1"] .favourite')!;
    expect([heart.getAttribute('aria-label'), heart.getAttribute('aria-pressed'), heart.getAttribute('tabindex')]).toEqual(['Favorite: Server 1', 'true', '-1']);
    expect(document.querySelector('li[data-server-id="s2"] .favourite')!.getAttribute('aria-label')).toBe('Favorite: Server 2');
  });

  it('follows the page as it scrolls, and keeps the focused row drawn', async () => {
    render(list(servers(3000)));
    const button = document.querySelector<HTMLElement>('li[data-server-id="s2"]')!;
    button.focus();
    fireEvent.focus(button);
    await scrollTo(1000 * (rowHeight + 10));
    const rows = drawn();
    expect(rows).toContain(1000);
    expect(rows).toContain(2);
    expect(rows.filter((i) => i < 900)).toEqual([2]);
    expect(document.activeElement).toBe(button);
  });

  it('comes back where it stood with the focus on the row that was opened', () => {
    const returnTo = { current: { ...newListReturn(), scroll: 2000 * (rowHeight + 10), openedId: 's2004', focusOpened: true } };
    render(list(servers(3000), returnTo));
    expect(window.scrollY).toBe(2000 * (rowHeight + 10));
    expect(drawn()).toContain(2004);
    expect((document.activeElement as HTMLElement).dataset.serverId).toBe('s2004');
    expect(document.activeElement?.getAttribute('tabindex')).toBe('0');
    expect(returnTo.current.focusOpened).toBe(false);
  });

  it.each([
    ['an empty list shows its empty state', false, true],
    ['a list still loading shows none', true, false],
  ])('%s', (_, loading, shown) => {
    render(list([], undefined, loading));
    expect(document.getElementById('browser-empty') !== null).toBe(shown);
    expect(document.getElementById('server-list')!.style.height).toBe('');
  });
});

// The focused row, by its place in the whole list.
const focusedPlace = () => Number(document.activeElement?.getAttribute('aria-posinset'));
const press = (key: string, extra: Record<string, unknown> = {}) => act(() => void fireEvent.keyDown(document.activeElement!, { key, ...extra }));

describe('the list is one stop, walked by keys', () => {
  // The test window is 820 px high: about nine rows of 84 px, so a page moves eight.
  it.each([
    ['Down', ['ArrowDown'], 2],
    ['Down twice, Up', ['ArrowDown', 'ArrowDown', 'ArrowUp'], 2],
    ['Up at the top', ['ArrowUp'], 1],
    ['End', ['End'], 3000],
    ['End, Down stays at the end', ['End', 'ArrowDown'], 3000],
    ['End, Up', ['End', 'ArrowUp'], 2999],
    ['End, Home', ['End', 'Home'], 1],
    ['Page Down', ['PageDown'], 9],
    ['Page Down twice, Page Up', ['PageDown', 'PageDown', 'PageUp'], 9],
    ['Page Up at the top', ['PageUp'], 1],
    ['End, Page Up', ['End', 'PageUp'], 2992],
    ['End, Page Down', ['End', 'PageDown'], 3000],
    ['a letter moves nothing', ['x'], 1],
    ['Down with Ctrl moves nothing', ['ctrl+ArrowDown'], 1],
  ])('%s in 3,000 rows', async (_, keys, place) => {
    render(list(servers(3000)));
    act(() => document.querySelector<HTMLElement>('li[data-index="0"]')!.focus());
    for (const key of keys) await press(key.replace('ctrl+', ''), { ctrlKey: key.startsWith('ctrl+') });
    expect(focusedPlace()).toBe(place);
    const focused = document.activeElement as HTMLElement;
    expect([focused.getAttribute('role'), focused.getAttribute('aria-setsize')]).toEqual(['option', '3000']);
    // One stop: the focused row alone is reached by Tab.
    expect([...document.querySelectorAll('#server-list [tabindex="0"]')]).toEqual([focused]);
  });

  it('scrolls the page to the row the keys reach', async () => {
    render(list(servers(3000)));
    act(() => document.querySelector<HTMLElement>('li[data-index="0"]')!.focus());
    await press('End');
    expect(window.scrollY).toBeGreaterThan(2990 * (rowHeight + 10) - 820);
    await press('Home');
    expect(window.scrollY).toBe(0);
  });

  it('opens with Enter and Space, switches the favourite with F, and opens nothing while busy', async () => {
    const selected: string[] = [];
    const toggled: string[] = [];
    const props = { onSelect: (s: ServerEntry) => selected.push(s.id), onToggleFavorite: (id: string) => toggled.push(id) };
    const { rerender } = render(list(servers(20), undefined, false, props));
    act(() => document.querySelector<HTMLElement>('li[data-index="0"]')!.focus());
    await press('ArrowDown');
    await press('Enter');
    await press(' ');
    await press('f');
    await press('F');
    expect(selected).toEqual(['s1', 's1']);
    expect(toggled).toEqual(['s1', 's1']);
    await press('ArrowUp');
    await press('F');
    // The list's favourites stay as given here: s1 is one, so F says it is removed; s0 is none.
    expect([...document.getElementById('noxar-announcer-polite')!.children].map((p) => p.textContent)).toEqual([
      'Server 1: removed from favorites',
      'Server 1: removed from favorites',
      'Server 0: saved as favorite',
    ]);
    expect(toggled).toEqual(['s1', 's1', 's0']);
    await press('ArrowDown');
    expect(document.activeElement?.getAttribute('aria-keyshortcuts')).toBe('F');
    rerender(list(servers(20), undefined, false, { ...props, busy: true }));
    await press('Enter');
    fireEvent.click(document.activeElement!);
    expect(selected).toEqual(['s1', 's1']);
    expect(document.activeElement?.getAttribute('aria-disabled')).toBe('true');
  });

  it('puts a focus given to a part of a row on the row', () => {
    render(list(servers(20)));
    act(() => document.querySelector<HTMLElement>('li[data-index="6"] .favourite')!.focus());
    expect(focusedPlace()).toBe(7);
    expect([...document.querySelectorAll('#server-list [tabindex="0"]')]).toEqual([document.activeElement]);
  });

  it('keeps the focus in the list when the focused row leaves it', async () => {
    const { rerender } = render(list(servers(5)));
    act(() => document.querySelector<HTMLElement>('li[data-index="0"]')!.focus());
    await press('End');
    rerender(list(servers(4)));
    expect(focusedPlace()).toBe(4);
    expect(document.activeElement?.getAttribute('aria-setsize')).toBe('4');
  });
});

describe('the list speaks as a list box, and each row says what it shows', () => {
  it('is a named list box of options; the empty state stands outside it', () => {
    const { rerender } = render(list(servers(3)));
    const box = document.getElementById('server-list')!;
    expect([box.getAttribute('role'), box.getAttribute('aria-label')]).toEqual(['listbox', 'All servers']);
    expect([...document.querySelectorAll('#server-list > li')].map((li) => li.getAttribute('role'))).toEqual(['option', 'option', 'option']);
    expect([...document.querySelectorAll('#server-list > li')].map((li) => li.getAttribute('tabindex'))).toEqual(['0', '-1', '-1']);
    rerender(list([]));
    expect(document.getElementById('browser-empty')!.closest('ul')).toBeNull();
    expect(box.hidden).toBe(true);
  });

  const whiterun: ServerEntry = { id: 'wr', name: 'Whiterun', ip: '127.0.0.1', port: 7777, players: 1234, maxPlayers: 2000, countryCode: 'DE', serverStatus: 'online' };
  it.each<[string, Partial<ServerEntry>, Language, string]>([
    ['online, full figures, a country', {}, 'en', 'Whiterun, Online, Players 1,234 / 2,000, Germany: View server details'],
    ['offline', { serverStatus: 'offline' }, 'en', 'Whiterun, Offline, Players 1,234 / 2,000, Germany: View server details'],
    ['status unknown, no limit, no country', { serverStatus: undefined, maxPlayers: 0, countryCode: '' }, 'en', 'Whiterun, Players 1,234, Country not specified: View server details'],
    ['a code that is no country', { countryCode: 'XX' }, 'en', 'Whiterun, Online, Players 1,234 / 2,000, Country not specified: View server details'],
    ['German', { countryCode: 'ru' }, 'de', 'Whiterun, Online, Spieler 1.234 / 2.000, Russland: Serverdetails ansehen'],
    ['Russian', { serverStatus: 'offline' }, 'ru', 'Whiterun, Офлайн, Игроки 1\u00a0234 / 2\u00a0000, Германия: Подробнее о сервере'],
  ])('%s', (_, change, language, label) => {
    expect(rowLabel({ ...whiterun, ...change }, language, new Intl.NumberFormat(language))).toBe(label);
  });

  it.each<[Language, string]>([
    ['en', 'Whiterun, Online, Players 1,234 / 2,000, Germany, Favorite: View server details'],
    ['de', 'Whiterun, Online, Spieler 1.234 / 2.000, Deutschland, Favorit: Serverdetails ansehen'],
  ])('a favourite says so (%s)', (language, label) => {
    expect(rowLabel(whiterun, language, new Intl.NumberFormat(language), true)).toBe(label);
  });

  it('names each drawn row by what it shows', () => {
    render(list([{ ...whiterun, players: 3, maxPlayers: 40 }]));
    expect(document.querySelector('li[data-server-id="wr"]')!.getAttribute('aria-label')).toBe(
      'Whiterun, Online, Players 3 / 40, Germany: View server details',
    );
  });
});
