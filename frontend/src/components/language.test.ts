// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, renderHook, waitFor } from '@testing-library/react';
import { createElement as h } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { folderStatus, useGameFolder } from '../gameFolder';
import { settingsTexts } from '../i18n/settings';
import type { Language } from '../lib/language';
import { keys } from '../lib/storage';
import { AccountPanel } from './AccountPanel';
import { connectionPanel, fakeNative, settingsDrawer } from './testPage';

afterEach(() => {
  cleanup();
  localStorage.clear();
  delete window.__NOXAR__;
});

// The native folder check answers in the language it was asked in.
const found = { de: 'Skyrim gefunden.', en: 'Skyrim found.', ru: 'Skyrim найден.' };
function nativeFolderChecks(dir: string) {
  fakeNative((cmd, args) => {
    if (cmd === 'check_skyrim_install_with_language') return { resolved_path: dir, has_game: true, message: found[args.language as Language] };
    if (cmd === 'check_skyrim_environment_with_language') return { has_game: true };
    return undefined;
  });
}

describe('texts follow a language switch', () => {
  it('the folder status after a save', async () => {
    const dir = 'C:/Games/Skyrim';
    localStorage.setItem(keys.skyrimDir, dir);
    localStorage.setItem(keys.setupDone, '1');
    nativeFolderChecks(dir);
    const { result, rerender } = renderHook(({ language }) => useGameFolder(language), { initialProps: { language: 'en' as Language } });
    await waitFor(() => expect(folderStatus(result.current)).toBe('Skyrim found.'));
    await act(() => result.current.saveFolder());
    expect(result.current.setupMessage).toBe('Skyrim found.');
    rerender({ language: 'ru' });
    await waitFor(() => expect(folderStatus(result.current)).toBe('Skyrim найден.'));
  });

  it('"Server saved" in the connection panel', () => {
    const slot = document.createElement('div');
    document.body.append(slot);
    const panel = (language: Language) => connectionPanel(slot, language, 'advanced');
    const { rerender } = render(panel('en'));
    fireEvent.click(slot.querySelector('#form-save')!);
    expect(slot.querySelector('#connection-status')?.textContent).toBe('Server saved');
    rerender(panel('de'));
    expect(slot.querySelector('#connection-status')?.textContent).toBe('Server gespeichert');
    rerender(panel('ru'));
    expect(slot.querySelector('#connection-status')?.textContent).toBe('Сервер сохранён');
  });
});

describe('what the player is told', () => {
  it('that an import found no settings file', async () => {
    const answers: Record<string, unknown>[] = [{ found: false, message: '' }, { found: false, message: 'Keine client-settings gefunden.' }];
    fakeNative((cmd) => (cmd === 'import_noxar_settings_with_language' ? answers.shift() : undefined));
    const { result } = renderHook(() => useGameFolder('de'));
    const onServer = () => undefined;
    expect(await result.current.importSettings(onServer)).toBe('Im Spielordner wurde keine Noxar-Einstellungsdatei gefunden.');
    expect(await result.current.importSettings(onServer)).toBe('Keine client-settings gefunden.');
  });

  it('that the Steam check failed, with the hint once', async () => {
    fakeNative((cmd) => {
      if (cmd === 'steam_account') return Promise.reject(new Error('Steam is not running'));
      if (cmd === 'launcher_account_status') return { state: 'signedOut', profile: null, remembered: false, remoteLogout: null };
      return undefined;
    });
    render(settingsDrawer());
    await waitFor(() => expect(document.querySelector('#steam-failed')?.textContent).toBe('The Steam account could not be read.'));
    const hint = settingsTexts.en.steamHint;
    expect([...document.querySelectorAll('#steam-block p')].filter((p) => p.textContent === hint)).toHaveLength(1);
  });

  it('nothing to cancel while the account panel is checking', async () => {
    fakeNative((cmd) => (cmd === 'launcher_account_status' ? { state: 'waiting', profile: null, remembered: false, remoteLogout: null } : undefined));
    render(h(AccountPanel, { language: 'en', openExternal: () => undefined }));
    await waitFor(() => expect(document.querySelector('#account-cancel')?.getAttribute('aria-disabled')).toBeNull());
    fireEvent.click(document.querySelector('#account-cancel')!);
    await waitFor(() => expect(document.querySelector('#account-panel')?.textContent).toContain('Checking account'));
    // Disabled for the player, yet still holding the focus it was pressed with.
    expect(document.querySelector('#account-cancel')?.getAttribute('aria-disabled')).toBe('true');
  });
});
