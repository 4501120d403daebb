// @vitest-environment happy-dom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { connectionTexts } from '../i18n/connection';
import { loadServerProfiles, newProfile, storeProfiles, type ServerProfile } from '../lib/profiles';
import type { ServerEntry } from '../lib/servers';
import { fakeNative } from './testPage';
import { useDirectConnection, type ConnectionInputs } from './useDirectConnection';
import { useProfileForm } from './useProfileForm';

const t = connectionTexts.en;
const riften: ServerProfile = { ...newProfile(), name: 'Riften', ip: '127.0.0.3', port: 7003, serverMasterKey: 'saved key' };
const solitude: ServerProfile = { ...newProfile(), name: 'Solitude', ip: '127.0.0.4', port: 7004 };
const whiterun: ServerEntry = { id: 'wr', name: 'Whiterun', ip: '127.0.0.1', port: 7777, players: 3, maxPlayers: 40 };

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  localStorage.clear();
  delete window.__NOXAR__;
});

describe('the profile form', () => {
  it('starts from the first saved profile, or a new one when none is saved', () => {
    expect(renderHook(() => useProfileForm(() => undefined)).result.current.form).toEqual(newProfile());
    storeProfiles([riften, solitude]);
    const { result } = renderHook(() => useProfileForm(() => undefined));
    expect(result.current.form).toEqual(riften);
    expect(result.current.savedIndex).toBe(0);
  });

  it('shows a loaded profile’s numbers in place of what was typed, and no 0', () => {
    const { result } = renderHook(() => useProfileForm(() => undefined));
    act(() => result.current.editNumber('port', '-7'));
    expect([result.current.numberText('port'), result.current.form.port, result.current.portRefused]).toEqual(['-7', -7, true]);
    act(() => result.current.loadForm({ ...solitude, profileId: 0 }));
    expect([result.current.numberText('port'), result.current.numberText('profileId'), result.current.portRefused]).toEqual(['7004', '', false]);
  });

  it('stores every change to the saved list and hands it on', () => {
    const handed: string[][] = [];
    const { result } = renderHook(() => useProfileForm((list) => handed.push(list.map((p) => p.name))));
    act(() => result.current.saveProfile(riften));
    act(() => result.current.loadForm(solitude));
    expect(result.current.savedIndex).toBe(-1);
    act(() => result.current.saveProfile(solitude));
    expect(result.current.savedIndex).toBe(1);
    act(() => result.current.removeShown());
    expect(handed).toEqual([['Riften'], ['Riften', 'Solitude'], ['Riften']]);
    expect(loadServerProfiles().map((p) => p.name)).toEqual(['Riften']);
    expect(result.current.profiles.map((p) => p.name)).toEqual(['Riften']);
  });
});

describe('the connection panel’s state', () => {
  function panel(selected: ServerEntry | null = null) {
    fakeNative(() => undefined);
    const inputs: ConnectionInputs = {
      selected,
      mode: 'advanced',
      skyrimDir: '',
      language: 'en',
      playerName: '',
      ensureReady: async () => true,
      onBusyChange: () => undefined,
      onConnected: () => undefined,
      onProfilesChange: () => undefined,
    };
    const hook = renderHook((i: ConnectionInputs) => useDirectConnection(i), { initialProps: inputs });
    return { hook, now: () => hook.result.current, select: (s: ServerEntry) => hook.rerender({ ...inputs, selected: s }) };
  }

  it('fills the form from a selection over its saved profile, and keeps the results for a fresh copy of it', () => {
    storeProfiles([{ ...riften, ip: whiterun.ip, port: whiterun.port }]);
    const p = panel();
    p.select(whiterun);
    expect(p.now().form).toMatchObject({ name: 'Whiterun', serverMasterKey: 'saved key' });
    expect(p.now().formIsSelected).toBe(true);
    act(() => p.now().save());
    expect(p.now().op.status.say(t)).toBe(t.saved);
    p.select({ ...whiterun, players: 4 });
    expect(p.now().op.status.say(t)).toBe(t.saved);
    p.select({ ...whiterun, id: 'wr2', port: 7778 });
    expect(p.now().op.status.say(t)).toBe('');
    expect(p.now().formIsSelected).toBe(true);
  });

  it('refuses to save a form without host or port, and says when storing fails', () => {
    const p = panel();
    act(() => p.now().edit({ ip: '  ' }));
    act(() => p.now().save());
    expect(p.now().op.failure).toBe(t.invalid);
    expect(loadServerProfiles()).toEqual([]);
    act(() => p.now().edit({ ip: '127.0.0.9' }));
    expect(p.now().op.failure).toBe('');
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new Error('storage switched off');
    });
    act(() => p.now().remove());
    expect(p.now().op.failure).toBe('Saved servers could not be written to web storage');
  });

  it('loads a saved profile chosen from the list, and nothing for the empty choice', () => {
    storeProfiles([riften, solitude]);
    const p = panel();
    act(() => p.now().edit({ name: 'Edited' }));
    act(() => p.now().chooseProfile(''));
    expect(p.now().form.name).toBe('Edited');
    act(() => p.now().chooseProfile('1'));
    expect(p.now().form).toEqual(solitude);
  });
});
