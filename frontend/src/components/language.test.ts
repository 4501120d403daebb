// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, renderHook, waitFor } from '@testing-library/react';
import { createElement as h } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { folderStatus, useGameFolder } from '../gameFolder';
import type { Language } from '../lib/language';
import { keys } from '../lib/storage';
import { DirectConnection } from './DirectConnection';

afterEach(() => {
  cleanup();
  localStorage.clear();
  delete window.__NOXAR__;
});

// The native folder check answers in the language it was asked in.
const found = { de: 'Skyrim gefunden.', en: 'Skyrim found.', ru: 'Skyrim найден.' };
function nativeFolderChecks(dir: string) {
  window.__NOXAR__ = {
    invoke: async (cmd: string, args?: Record<string, unknown>) => {
      const language = args?.language as Language;
      if (cmd === 'check_skyrim_install_with_language') return { resolved_path: dir, has_game: true, message: found[language] };
      if (cmd === 'check_skyrim_environment_with_language') return { has_game: true };
      throw new Error(`unexpected ${cmd}`);
    },
    listen: async () => () => undefined,
    open: async () => undefined,
  };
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
    const panel = (language: Language) =>
      h(DirectConnection, {
        selected: null,
        skyrimDir: '',
        language,
        playerName: '',
        ensureReady: async () => true,
        onBusyChange: () => undefined,
        onConnected: () => undefined,
        mode: 'advanced',
        onOptions: () => undefined,
        onProfilesChange: () => undefined,
        container: slot,
      });
    const { rerender } = render(panel('en'));
    fireEvent.click(slot.querySelector('#form-save')!);
    expect(slot.querySelector('#connection-status')?.textContent).toBe('Server saved');
    rerender(panel('de'));
    expect(slot.querySelector('#connection-status')?.textContent).toBe('Server gespeichert');
    rerender(panel('ru'));
    expect(slot.querySelector('#connection-status')?.textContent).toBe('Сервер сохранён');
  });
});
