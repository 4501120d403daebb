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

function list(entries: ServerEntry[], returnTo: RefObject<ListReturn> = { current: newListReturn() }, loading = false) {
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
    empty: h('li', { id: 'browser-empty' }, 'No servers'),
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
    // Each row still offers its details and its favourite, in that order.
    expect([...first.querySelectorAll('button')].map((b) => b.className)).toEqual(['server-open', 'favourite']);
    expect(document.querySelector('li[data-server-id="s1"] .favourite')!.getAttribute('aria-pressed')).toBe('true');
  });

  it('follows the page as it scrolls, and keeps the focused row drawn', async () => {
    render(list(servers(3000)));
    const button = document.querySelector<HTMLElement>('li[data-server-id="s2"] .server-open')!;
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
    expect(document.activeElement?.closest('li')?.dataset.serverId).toBe('s2004');
    expect(document.activeElement?.className).toBe('server-open');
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

describe('the list speaks as a list, and each row says what it shows', () => {
  it('is a list of list items, the empty state too', () => {
    const { rerender } = render(list(servers(3)));
    expect(document.getElementById('server-list')!.getAttribute('role')).toBe('list');
    expect([...document.querySelectorAll('#server-list > li')].map((li) => li.getAttribute('role'))).toEqual(['listitem', 'listitem', 'listitem']);
    rerender(list([]));
    expect(document.getElementById('browser-empty')!.closest('ul')!.getAttribute('role')).toBe('list');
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

  it('names each drawn row by what it shows', () => {
    render(list([{ ...whiterun, players: 3, maxPlayers: 40 }]));
    expect(document.querySelector('li[data-server-id="wr"] .server-open')!.getAttribute('aria-label')).toBe(
      'Whiterun, Online, Players 3 / 40, Germany: View server details',
    );
  });
});
