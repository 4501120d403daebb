// @vitest-environment happy-dom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultPreferences, loadPreferences } from '../lib/preferences';
import { newProfile, type ServerProfile } from '../lib/profiles';
import { keys } from '../lib/storage';
import { fakeNative } from './testPage';
import { useFocusRescue } from './useFocusRescue';
import { stickyHeaderShare, useHeaderSticky } from './useHeaderSticky';
import { usePlaying } from './usePlaying';
import { useStorageTidiedAtStart, useStoredLanguage, useStoredPreferences } from './useStoredPreferences';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  localStorage.clear();
  document.body.innerHTML = '';
  delete window.__NOXAR__;
});

// The engine's mutation records arrive after the change; a resolved promise lets them through.
const changesSeen = () => act(async () => undefined);

describe('a focus that loses its control', () => {
  function page() {
    document.body.innerHTML = '<main id="main"><h1>Servers</h1><button id="row">Row</button><button id="other">Other</button></main>';
    renderHook(() => useFocusRescue());
    const [heading, row, other] = ['h1', '#row', '#other'].map((s) => document.querySelector<HTMLElement>(s)!);
    row.focus();
    return { heading, row, other };
  }

  it.each([
    ['removed', (row: HTMLElement) => row.remove()],
    ['disabled', (row: HTMLElement) => ((row as HTMLButtonElement).disabled = true)],
  ])('goes to the view’s heading when the control is %s', async (_, change) => {
    const { heading, row } = page();
    change(row);
    // The engine drops the focus of a removed or disabled control to the body.
    (document.activeElement as HTMLElement | null)?.blur();
    await changesSeen();
    expect(document.activeElement).toBe(heading);
  });

  it('stays where the player put it', async () => {
    const { row, other } = page();
    other.focus();
    row.remove();
    await changesSeen();
    expect(document.activeElement).toBe(other);
  });
});

describe('the sticky header', () => {
  it.each([
    [200, true],
    [Math.floor(800 * stickyHeaderShare), true],
    [Math.ceil(800 * stickyHeaderShare) + 1, false],
  ])('of %i pixels in a window of 800 sticks: %s, and is measured again when the window changes', (height, sticky) => {
    vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(800);
    const header = document.createElement('header');
    vi.spyOn(header, 'getBoundingClientRect').mockReturnValue({ height } as DOMRect);
    const { result } = renderHook(() => useHeaderSticky({ current: header }));
    expect(result.current).toBe(sticky);
    vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(height * 4);
    act(() => void window.dispatchEvent(new Event('resize')));
    expect(result.current).toBe(true);
  });
});

describe('stored preferences', () => {
  it('saves every change, and keeps a change whose save was refused, saying so', () => {
    const { result } = renderHook(() => useStoredPreferences());
    act(() => result.current.changePreferences({ menuAudio: false }));
    expect(loadPreferences()).toEqual({ ...defaultPreferences, menuAudio: false });
    expect(result.current.storageError).toBe(false);
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new Error('storage switched off');
    });
    act(() => result.current.changePreferences({ audioVolume: 20 }));
    expect(result.current.preferences).toMatchObject({ menuAudio: false, audioVolume: 20 });
    expect(result.current.storageError).toBe(true);
  });
});

describe('what the page keeps in storage at the start', () => {
  it('drops the obsolete key, writes back favourites and the game folder, and stores each language chosen', () => {
    localStorage.setItem(keys.endpoint, 'http://127.0.0.1:1');
    localStorage.setItem(keys.favorites, '["127.0.0.1:7777", 5]');
    renderHook(() => useStorageTidiedAtStart());
    expect([localStorage.getItem(keys.endpoint), localStorage.getItem(keys.favorites), localStorage.getItem(keys.skyrimDir)]).toEqual([
      null,
      '["127.0.0.1:7777"]',
      '',
    ]);
    localStorage.setItem(keys.language, 'ru');
    const { result } = renderHook(() => useStoredLanguage());
    expect(result.current[0]).toBe('ru');
    act(() => result.current[1]('de'));
    expect(localStorage.getItem(keys.language)).toBe('de');
  });
});

describe('playing on a server', () => {
  it('marks the game running at a join and names the server in the Discord status', async () => {
    const requests: unknown[] = [];
    fakeNative((cmd, args) => {
      if (cmd === 'discord_presence_update') requests.push(args.request);
      return cmd === 'discord_presence_update' ? { state: 'connected' } : undefined;
    });
    const joined: ServerProfile[] = [];
    const markarth = { ...newProfile(), name: 'Markarth', ip: '127.0.0.2', port: 7002 };
    const { result } = renderHook(() => usePlaying(defaultPreferences, 'en', false, (p) => joined.push(p)));
    await act(async () => undefined);
    expect(result.current.playing).toBe(false);
    await act(async () => result.current.onConnected(markarth));
    expect([result.current.playing, joined]).toEqual([true, [markarth]]);
    expect(requests.at(-1)).toMatchObject({ playing: true, serverName: 'Markarth', language: 'en' });
    expect(result.current.presence).toEqual({ state: 'connected' });
  });
});
