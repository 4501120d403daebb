// @vitest-environment happy-dom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SteamAccount } from '../commands';
import { settingsTexts } from '../i18n/settings';
import type { Preferences } from '../lib/preferences';
import { answeredByTest, settle } from './hookTesting';
import { fakeNative } from './testPage';
import { usePageHeldStill, useSettingsDrawer } from './useSettingsDrawer';
import { useSteamLookup, type SteamSnapshot } from './useSteamLookup';

const t = settingsTexts.en;
const lydia: SteamAccount = { steamId: '76561190000000001', personaName: 'Lydia' };

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__NOXAR__;
  document.body.innerHTML = '';
  document.body.style.overflow = '';
});

describe('the Steam look-up', () => {
  // Every look-up waits for the test; what the hook hands on is recorded.
  function lookUps(savedDir: string, steam: SteamSnapshot | null) {
    const { call, pending } = answeredByTest<SteamAccount>();
    const asked: unknown[] = [];
    fakeNative((cmd, args) => (cmd === 'steam_account' ? (asked.push(args.skyrimDir), call()) : undefined));
    const handed: (SteamSnapshot | null)[] = [];
    const hook = renderHook((p: { dir: string; steam: SteamSnapshot | null }) => useSteamLookup(p.dir, p.steam, (s) => handed.push(s)), {
      initialProps: { dir: savedDir, steam },
    });
    return { hook, asked, pending, handed, now: () => hook.result.current };
  }

  it.each([
    ['no folder saved', '', null, []],
    ['a snapshot of the saved folder', 'C:/Skyrim', { path: 'C:/Skyrim', account: lydia }, []],
    ['a snapshot of another folder', 'C:/Skyrim', { path: 'D:/Old', account: lydia }, ['C:/Skyrim']],
    ['no snapshot', 'C:/Skyrim', null, ['C:/Skyrim']],
  ] as const)('at the start with %s asks for %j', (_, dir, steam, expected) => {
    const l = lookUps(dir, steam);
    expect(l.asked).toEqual(expected);
    // Only a snapshot of the saved folder is shown.
    expect(l.now().account).toEqual(steam?.path === dir ? lydia : null);
  });

  it('reads one at a time, hands the answer on with its folder, and reads again for another folder', async () => {
    const l = lookUps('C:/Skyrim', null);
    expect(l.now().running).toBe(true);
    await act(() => l.now().lookUp());
    expect(l.asked).toEqual(['C:/Skyrim']);
    await settle(() => l.pending[0].resolve(lydia));
    expect(l.handed).toEqual([{ path: 'C:/Skyrim', account: lydia }]);
    expect(l.now()).toMatchObject({ running: false, failed: false });
    l.hook.rerender({ dir: 'D:/Games/Skyrim', steam: l.handed[0] });
    expect(l.asked).toEqual(['C:/Skyrim', 'D:/Games/Skyrim']);
    await settle(() => l.pending[1].reject(new Error('Steam is not running')));
    expect(l.handed[1]).toBeNull();
    expect(l.now()).toMatchObject({ running: false, failed: true, account: null });
  });
});

describe('the drawer’s own state', () => {
  function drawer(playerName = 'Lydia') {
    const saved: Partial<Preferences>[] = [];
    const hook = renderHook(() => useSettingsDrawer('en', playerName, (c) => saved.push(c)));
    return { saved, now: () => hook.result.current };
  }

  it('saves the player name trimmed, refuses one too long, and a further edit clears the feedback', () => {
    const d = drawer();
    act(() => d.now().editName('x'.repeat(33)));
    act(() => d.now().saveName());
    expect(d.now().feedback).toBe(t.invalidName);
    act(() => d.now().editName('  Uthgerd  '));
    expect(d.now().feedback).toBe('');
    act(() => d.now().saveName());
    expect(d.now().feedback).toBe(t.saved);
    act(() => d.now().change({ menuAudio: false }));
    expect(d.now().feedback).toBe('');
    expect(d.saved).toEqual([{ playerName: 'Uthgerd' }, { menuAudio: false }]);
  });

  it('shows a chosen section and focuses its heading once it is drawn', () => {
    vi.useFakeTimers();
    const heading = document.createElement('h3');
    heading.tabIndex = -1;
    document.body.append(heading);
    const d = drawer();
    d.now().headingRef.current = heading;
    act(() => d.now().setFeedback(t.cleared));
    act(() => d.now().choose('game'));
    expect([d.now().section, d.now().feedback]).toEqual(['game', '']);
    act(() => void vi.runAllTimers());
    expect(document.activeElement).toBe(heading);
  });

  it('holds the page behind the drawer still until it closes', () => {
    const root = document.createElement('div');
    root.id = 'root';
    document.body.append(root);
    document.body.style.overflow = 'auto';
    const hook = renderHook(() => usePageHeldStill());
    expect([root.hasAttribute('inert'), document.body.style.overflow]).toEqual([true, 'hidden']);
    hook.unmount();
    expect([root.hasAttribute('inert'), document.body.style.overflow]).toEqual([false, 'auto']);
  });
});
