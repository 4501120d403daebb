// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { createElement as h, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { browserTexts } from '../i18n/browser';
import { initialBrowserState, visibleEntries, type BrowserState } from '../lib/serverList';
import type { ServerEntry } from '../lib/servers';
import { ServerBrowser } from './ServerBrowser';
import { newListReturn } from './ServerList';
import { announcementsOfEachCase } from './testPage';
import { countDelayMs } from './useListAnnouncements';

const t = browserTexts.en;
const entries: ServerEntry[] = ['Whiterun', 'Riften', 'Solitude', 'Windhelm'].map((name, i) => ({ id: `s${i}`, name, ip: '127.0.0.1', port: 7000 + i, players: i, maxPlayers: 10 }));

// The browser as the root component holds it: its state follows the player's changes.
function Browser({ list }: { list: { entries: ServerEntry[]; loading: boolean; error?: string } }) {
  const [state, setState] = useState<BrowserState>(initialBrowserState);
  const visible = visibleEntries({ state, fetched: list.entries, merged: list.entries, history: [], favoriteIds: new Set(), locale: 'en' });
  return h(ServerBrowser, {
    language: 'en',
    state,
    onState: (change) => setState((s) => ({ ...s, ...change })),
    list,
    visible,
    favoriteIds: new Set<string>(),
    choices: { modes: [], countries: [] },
    busy: false,
    onRefresh: () => undefined,
    onSelect: () => undefined,
    onToggleFavorite: () => undefined,
    onTab: () => undefined,
    onDirect: () => undefined,
    locale: 'en',
    returnTo: { current: newListReturn() },
  });
}

const heard = announcementsOfEachCase();
beforeEach(() => void vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const search = () => document.getElementById('browser-search') as HTMLInputElement;
const type = (text: string) => act(() => void fireEvent.change(search(), { target: { value: text } }));
const wait = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

describe('the server browser tells what a search found', () => {
  it('says the count once the player stops typing, and nothing for the list as it first shows', async () => {
    render(h(Browser, { list: { entries, loading: false } }));
    await wait(countDelayMs * 2);
    expect(heard().polite).toEqual([]);
    await type('wh');
    await wait(100);
    await type('w');
    await wait(countDelayMs - 1);
    expect(heard().polite).toEqual([]);
    await wait(1);
    expect(heard().polite).toEqual(['2 servers found']);
    await type('whi');
    await wait(countDelayMs);
    await type('whiterun');
    await wait(countDelayMs);
    expect(heard().polite).toEqual(['2 servers found', '1 server found', '1 server found']);
    await type('markarth');
    await wait(countDelayMs);
    expect(heard().polite.at(-1)).toBe(t.noResults);
    // With nothing found the list is gone and the empty state stands on its own.
    const empty = document.getElementById('browser-empty')!;
    expect(empty.closest('ul, [role="listbox"], [role="list"]')).toBeNull();
    expect(empty.getAttribute('role')).toBeNull();
  });

  it('gives the focus back to the search field when the search is cleared', async () => {
    render(h(Browser, { list: { entries, loading: false } }));
    await type('riften');
    const clear = document.querySelector<HTMLElement>('.clear-search')!;
    clear.focus();
    fireEvent.click(clear);
    expect(search().value).toBe('');
    expect(document.activeElement).toBe(search());
  });

  it('names the group of its lists, and the list after the one shown', () => {
    render(h(Browser, { list: { entries, loading: false } }));
    expect(document.querySelector('.tabs')!.getAttribute('aria-label')).toBe(t.lists);
    expect(document.getElementById('server-list')!.getAttribute('aria-label')).toBe(t.all);
  });

  it('tells a list that failed to load once, without its button', async () => {
    const { rerender } = render(h(Browser, { list: { entries, loading: false, error: 'Server list endpoint responded with 503' } }));
    rerender(h(Browser, { list: { entries, loading: true, error: 'Server list endpoint responded with 503' } }));
    expect(heard().assertive).toEqual([`${t.listError} Server list endpoint responded with 503`]);
    const message = document.getElementById('browser-error-message')!;
    expect(message.textContent).toBe(`${t.listError} Server list endpoint responded with 503`);
    expect(document.querySelector('#browser-error [role="alert"], #browser-error[role="alert"]')).toBeNull();
  });
});
