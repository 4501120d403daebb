// @vitest-environment happy-dom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { newProfile } from '../lib/profiles';
import { loadFavorites, loadHistory } from '../lib/serverList';
import type { ServerEntry } from '../lib/servers';
import { useKnownServers } from './useKnownServers';
import { useLauncherViews, type View } from './useLauncherViews';

const whiterun: ServerEntry = { id: 'wr', name: 'Whiterun', ip: '127.0.0.1', port: 7777, players: 3, maxPlayers: 40 };
const markarth: ServerEntry = { id: 'mk', name: 'Markarth', ip: '127.0.0.2', port: 7002, players: 0, maxPlayers: 10 };

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  localStorage.clear();
  document.body.innerHTML = '';
});

describe('moving between views', () => {
  let heading: HTMLElement;
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<main id="main"><h1>View</h1></main><button id="elsewhere">x</button>';
    heading = document.querySelector('h1')!;
  });

  // The views over a record of the servers chosen; `importAnswer` is what the import finds.
  function views(importAnswer: { server?: Record<string, unknown>; note?: string } = {}) {
    const chosen: unknown[] = [];
    const known = { choose: (s: ServerEntry) => chosen.push(s), chooseImported: (s: Record<string, unknown>) => chosen.push(s) };
    const importFrom = async (onServer: (server: Record<string, unknown>) => void) => {
      if (importAnswer.server) onServer(importAnswer.server);
      return importAnswer.note;
    };
    const hook = renderHook((p: { busy: boolean }) => useLauncherViews(p.busy, known, importFrom), { initialProps: { busy: false } });
    return { hook, chosen, now: () => hook.result.current };
  }
  const focusElsewhere = () => document.querySelector<HTMLElement>('#elsewhere')!.focus();

  it.each([
    ['home', true],
    ['advanced', true],
    ['details', false],
  ] as [View, boolean][])('shown by the player, %s takes the heading focus: %s', (next, focused) => {
    const v = views();
    focusElsewhere();
    act(() => v.now().showView(next));
    expect(v.now().view).toBe(next);
    expect(document.activeElement === heading).toBe(focused);
  });

  it('opens a server from the list and goes back to the row it left, scrolled as it was', () => {
    const scrolled = vi.spyOn(window, 'scrollTo').mockImplementation(() => undefined);
    window.scrollY = 640;
    const v = views();
    act(() => v.now().openServer(whiterun, true));
    expect(v.now().view).toBe('details');
    expect(v.chosen).toEqual([whiterun]);
    expect(v.now().listReturn.current).toEqual({ scroll: 640, openedId: 'wr', focusOpened: false });
    focusElsewhere();
    act(() => v.now().backToList());
    act(() => void vi.runAllTimers());
    expect(v.now().view).toBe('browse');
    expect(v.now().listReturn.current.focusOpened).toBe(true);
    expect(document.activeElement).not.toBe(heading);
    expect(scrolled.mock.calls.map(([o]) => (o as ScrollToOptions).top)).toEqual([0, 640]);
    // From home the list has no row to go back to.
    act(() => v.now().openServer(markarth, false));
    expect(v.now().listReturn.current).toMatchObject({ openedId: null, focusOpened: false });
  });

  it('moves nowhere while an operation runs', () => {
    const v = views();
    v.hook.rerender({ busy: true });
    act(() => {
      v.now().showView('home');
      v.now().showTab('favorites');
      v.now().openServer(whiterun, true);
      v.now().backToList();
    });
    expect([v.now().view, v.now().browser.tab, v.chosen]).toEqual(['browse', 'servers', []]);
  });

  it('shows a tab of the list', () => {
    const v = views();
    act(() => v.now().showView('home'));
    act(() => v.now().showTab('history'));
    expect([v.now().view, v.now().browser.tab]).toEqual(['browse', 'history']);
  });

  it('opens an imported server in the form, and keeps what the import says until the next move', async () => {
    const imported = views({ server: { ip: '127.0.0.5', port: 7005 } });
    await act(async () => imported.now().importSettings());
    expect([imported.now().view, imported.chosen, imported.now().importNote]).toEqual(['advanced', [{ ip: '127.0.0.5', port: 7005 }], '']);
    const nothing = views({ note: 'No settings file found.' });
    act(() => nothing.now().showView('advanced'));
    await act(async () => nothing.now().importSettings());
    expect([nothing.now().view, nothing.now().importNote]).toEqual(['advanced', 'No settings file found.']);
    act(() => nothing.now().showView('home'));
    expect(nothing.now().importNote).toBe('');
  });
});

describe('the servers the page knows', () => {
  function known(entries: ServerEntry[]) {
    const hook = renderHook((p: { entries: ServerEntry[] }) => useKnownServers(p.entries), { initialProps: { entries } });
    return { hook, now: () => hook.result.current };
  }

  it('shows a chosen server as the list has it, and follows the list when it refreshes', () => {
    const k = known([whiterun]);
    act(() => k.now().choose({ ...whiterun, id: 'old', name: 'Stale' }));
    expect(k.now().selected?.name).toBe('Whiterun');
    k.hook.rerender({ entries: [{ ...whiterun, players: 9 }] });
    expect(k.now().shownSelection?.players).toBe(9);
    k.hook.rerender({ entries: [] });
    expect([k.now().listedSelection, k.now().shownSelection?.name]).toEqual([undefined, 'Whiterun']);
    // A saved profile counts as known; an unknown server gets the list's defaults.
    act(() => k.now().setProfiles([{ ...newProfile(), name: 'Saved', ip: '127.0.0.9', port: 7009 }]));
    act(() => k.now().choose({ ip: '127.0.0.9', port: 7009 } as ServerEntry));
    expect(k.now().selected?.name).toBe('Saved');
    act(() => k.now().chooseImported({ ip: '127.0.0.10', port: 7010 }));
    expect(k.now().selected).toMatchObject({ ip: '127.0.0.10', port: 7010, players: 0 });
  });

  it('stores favourites by address, also of a server only chosen', () => {
    const k = known([whiterun]);
    act(() => k.now().changeFavorite('wr'));
    expect([...k.now().favoriteIds]).toEqual(['wr']);
    act(() => k.now().choose(markarth));
    act(() => k.now().changeFavorite('mk'));
    expect(loadFavorites()).toEqual(['127.0.0.1:7777', '127.0.0.2:7002']);
    act(() => k.now().changeFavorite('wr'));
    expect(k.now().favorites).toEqual(['127.0.0.2:7002']);
  });

  it('puts a joined server first in the stored history with what the list says of it, and clears it', () => {
    const k = known([whiterun]);
    act(() => k.now().recordConnection({ ...newProfile(), name: 'My Whiterun', ip: '127.0.0.1', port: 7777 }));
    act(() => k.now().recordConnection({ ...newProfile(), name: 'Private', ip: '127.0.0.7', port: 7007 }));
    expect(k.now().history.map((s) => [s.name, s.maxPlayers])).toEqual([
      ['Private', 0],
      ['My Whiterun', 40],
    ]);
    expect(loadHistory().map((s) => s.name)).toEqual(['Private', 'My Whiterun']);
    act(() => void k.now().clearHistory());
    expect([k.now().history, loadHistory()]).toEqual([[], []]);
  });
});
