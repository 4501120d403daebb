// @vitest-environment happy-dom
import { cleanup, render } from '@testing-library/react';
import { createElement as h } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import type { EnvironmentCheck, InstallCheck } from '../commands';
import type { Language } from '../lib/language';
import { SetupDialogs } from './SetupDialogs';
import { setupFolder } from './testPage';

afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
});

const items = () => [...document.querySelectorAll('#setup-checklist li')].map((li) => li.getAttribute('aria-label'));

describe('the set-up checklist says what passed', () => {
  it.each<[string, EnvironmentCheck | undefined, Language, string[]]>([
    ['before any check', undefined, 'en', ['Skyrim Special Edition: failed', 'Plugins directory: failed', 'Plugins write access: failed', 'Existing Noxar settings: failed']],
    [
      'a folder with the game and a writable plugins folder',
      { has_game: true, has_plugins_dir: true, can_write_plugins: true, has_existing_settings: false },
      'en',
      ['Skyrim Special Edition: passed', 'Plugins directory: passed', 'Plugins write access: passed', 'Existing Noxar settings: failed'],
    ],
    [
      'an older answer that names the script extender only',
      { has_skse: true, has_plugins_dir: false, can_write_plugins: false, has_existing_settings: true },
      'de',
      ['Skyrim Special Edition: bestanden', 'Plugin-Ordner: nicht bestanden', 'Schreibzugriff auf Plugins: nicht bestanden', 'Vorhandene Noxar-Einstellungen: bestanden'],
    ],
    [
      'a folder without the game',
      { has_game: false, has_plugins_dir: true, can_write_plugins: true, has_existing_settings: false },
      'ru',
      ['Skyrim Special Edition: не пройдено', 'Папка плагинов: пройдено', 'Запись в папку плагинов: пройдено', 'Настройки Noxar уже есть: не пройдено'],
    ],
  ])('%s', (_, environmentCheck, language, names) => {
    render(h(SetupDialogs, { folder: setupFolder({ setupOpen: true, environmentCheck }), language }));
    expect(document.getElementById('setup-checklist')!.getAttribute('role')).toBe('list');
    expect([...document.querySelectorAll('#setup-checklist li')].every((li) => li.getAttribute('role') === 'listitem')).toBe(true);
    expect(items()).toEqual(names);
  });
});

describe('the set-up field carries its error', () => {
  const found: InstallCheck = { has_game: true, resolved_path: 'C:/Games/Skyrim', message: 'Skyrim found.' };
  const missing: InstallCheck = { has_game: false, message: 'SkyrimSE.exe is missing in this folder.' };
  it.each<[string, string, InstallCheck | undefined, boolean]>([
    ['the hint before any message', '', undefined, false],
    ['the message of a folder that holds the game', 'Skyrim found.', found, false],
    ['the message of a folder without the game', missing.message!, missing, true],
    ['the request for a folder when none is saved', 'Please select your Skyrim installation path.', found, true],
    ['a failed check', 'bridge unavailable', undefined, true],
  ])('%s', (_, setupMessage, installCheck, invalid) => {
    render(h(SetupDialogs, { folder: setupFolder({ setupOpen: true, setupMessage, installCheck }), language: 'en' }));
    const field = document.getElementById('setup-path')!;
    const described = document.getElementById(field.getAttribute('aria-describedby')!)!;
    expect(described.textContent).toBe(setupMessage === '' ? 'Please choose a path and verify it.' : setupMessage);
    expect(field.getAttribute('aria-invalid')).toBe(invalid ? 'true' : null);
  });

  it('takes the focus back after "Choose path again"', () => {
    const page = (missingOpen: boolean) =>
      h(SetupDialogs, { folder: setupFolder({ setupOpen: true, missingOpen, setupMessage: missing.message, installCheck: missing }), language: 'en' });
    const { rerender } = render(page(false));
    document.getElementById('setup-save')!.focus();
    rerender(page(true));
    expect(document.activeElement?.textContent).toBe('Choose path again');
    rerender(page(false));
    expect(document.activeElement?.id).toBe('setup-path');
    expect(document.activeElement?.getAttribute('aria-invalid')).toBe('true');
  });
});
