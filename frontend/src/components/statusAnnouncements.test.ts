// @vitest-environment happy-dom
// What a screen reader hears of statuses set with their text, and the names the controls carry.
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { createElement as h } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { crashTexts } from '../i18n/crash';
import { settingsTexts } from '../i18n/settings';
import type { ServerEntry } from '../lib/servers';
import { CrashReportCenter } from './CrashReportCenter';
import { LauncherHeader } from './LauncherFrame';
import { ServerDetails } from './ServerDetails';
import { SetupDialogs } from './SetupDialogs';
import { announcementsOfEachCase, connectionPanel, fakeNative, settingsDrawer, setupFolder } from './testPage';
import type { LauncherViews } from './useLauncherViews';

const st = settingsTexts.en;
const heard = announcementsOfEachCase();
afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
  localStorage.clear();
  delete window.__NOXAR__;
});

// The name a control gets from the elements it is labelled by.
const nameOf = (e: Element) =>
  (e.getAttribute('aria-labelledby') ?? '')
    .split(' ')
    .map((id) => document.getElementById(id)?.textContent ?? '')
    .join(' ');

const drawer = () => settingsDrawer();

describe('the settings drawer', () => {
  it('opens without an alert on a machine without Steam, and tells a check the player asked for', async () => {
    fakeNative((cmd) => {
      if (cmd === 'steam_account') return Promise.reject(new Error('Steam is not running'));
      if (cmd === 'launcher_account_status') return Promise.reject(new Error('accountUnavailable'));
      return undefined;
    });
    render(drawer());
    await waitFor(() => expect(document.querySelector('#steam-failed')?.textContent).toBe(st.steamFailed));
    await waitFor(() => expect(document.querySelector('#account-failed')).not.toBeNull());
    expect(document.querySelector('#settings-drawer [role="alert"]:not([id^="noxar-announcer"])')).toBeNull();
    expect(heard()).toEqual({ polite: [], assertive: [] });
    fireEvent.click(document.getElementById('steam-refresh')!);
    await waitFor(() => expect(heard().polite).toEqual([st.steamFailed]));
  });

  it('tells its feedback line each time it is set, the same text too', async () => {
    fakeNative(() => undefined);
    render(drawer());
    fireEvent.click(document.querySelector('[data-section="interface"]')!);
    fireEvent.click(document.getElementById('clear-history')!);
    fireEvent.click(document.getElementById('clear-history')!);
    expect(heard().polite).toEqual([st.cleared, st.cleared]);
    expect(document.getElementById('settings-feedback')!.getAttribute('role')).toBeNull();
    // Each field is named by its label alone, not by the value it holds.
    expect(nameOf(document.getElementById('settings-language')!)).toBe(st.language);
    expect(nameOf(document.getElementById('audio-volume')!)).toBe(st.volume);
  });
});

describe('the crash-report centre', () => {
  const report = { id: 'r1', eventKind: 'gameCrash', occurredAtUnix: 1_800_000_000, exitCode: null, bytes: 10, dumpBytes: 0, state: 'draft', serverReportId: null, preview: { comment: '' } };

  it('tells a saved setting, and shows the basis report behind a button that says whether it is open', async () => {
    fakeNative((cmd) => (cmd === 'crash_reports_list' ? [report] : cmd === 'crash_capture_setting' ? false : null));
    render(h(CrashReportCenter, { language: 'en' }));
    await waitFor(() => expect(document.getElementById('crash-preview-toggle')).not.toBeNull());
    const card = document.querySelector('.crash-card')!;
    expect(document.getElementById(card.getAttribute('aria-describedby')!)!.textContent).toBe(crashTexts.en.intro);
    const toggle = document.getElementById('crash-preview-toggle')!;
    const region = document.getElementById(toggle.getAttribute('aria-controls')!)!;
    expect([toggle.tagName, toggle.getAttribute('aria-expanded'), region.hidden]).toEqual(['BUTTON', 'false', true]);
    fireEvent.click(toggle);
    expect([toggle.getAttribute('aria-expanded'), region.hidden, region.getAttribute('role')]).toEqual(['true', false, 'region']);
    for (const _ of [1, 2]) {
      fireEvent.click(document.getElementById('crash-capture')!);
      await waitFor(() => expect(document.getElementById('crash-capture')!.getAttribute('aria-disabled')).toBeNull());
    }
    await waitFor(() => expect(heard().polite).toEqual([crashTexts.en.settingSaved, crashTexts.en.settingSaved]));
    expect(nameOf(document.getElementById('crash-comment')!)).toBe(crashTexts.en.comment);
  });
});

describe('the set-up dialog', () => {
  it('tells what Auto detect found, and names its field by the label alone', async () => {
    let detect = async () => 'Skyrim Special Edition found in C:/Games/Skyrim.';
    const folder = () => setupFolder({ setupOpen: true, pathInput: 'C:/Games/Skyrim', autoDetect: () => detect() });
    const { rerender } = render(h(SetupDialogs, { folder: folder(), language: 'en' }));
    const dialog = document.getElementById('setup-dialog')!;
    expect(document.getElementById(dialog.getAttribute('aria-describedby')!)!.textContent).toContain('installation folder');
    fireEvent.click(document.getElementById('setup-detect')!);
    await waitFor(() => expect(heard().polite).toEqual(['Skyrim Special Edition found in C:/Games/Skyrim.']));
    detect = async () => 'Skyrim Special Edition was not found.';
    rerender(h(SetupDialogs, { folder: folder(), language: 'en' }));
    fireEvent.click(document.getElementById('setup-detect')!);
    await waitFor(() => expect(heard().polite.at(-1)).toBe('Skyrim Special Edition was not found.'));
    expect(nameOf(document.getElementById('setup-path')!)).toBe('Game path');
    expect(document.getElementById('noxar-announcer-polite')!.closest('#setup-dialog')).toBe(dialog);
  });
});

describe('names that say what a control is', () => {
  it('the language buttons by the language’s own name', () => {
    const views = { view: 'browse', showView: () => undefined, showTab: () => undefined } as unknown as LauncherViews;
    render(h(LauncherHeader, { language: 'en', onLanguage: () => undefined, views, entries: [], busy: false, settingsOpen: false, onToggleSettings: () => undefined }));
    const buttons = [...document.querySelectorAll('[data-language]')];
    expect(buttons.map((b) => [b.getAttribute('lang'), b.getAttribute('aria-label'), b.textContent])).toEqual([
      ['de', 'Deutsch', 'DE'],
      ['en', 'English', 'EN'],
      ['ru', 'Русский', 'RU'],
    ]);
  });

  it('the favourite of the details, the same whether on or off', () => {
    const server: ServerEntry = { id: 'wr', name: 'Whiterun', ip: '127.0.0.1', port: 7777, players: 3, maxPlayers: 40 };
    const details = (favourite: boolean) =>
      h(ServerDetails, { language: 'en', server, listed: true, favourite, busy: false, locale: 'en', onBack: () => undefined, onToggleFavorite: () => undefined, connection: null });
    const { rerender } = render(details(false));
    const button = document.getElementById('details-favourite')!;
    const seen = [[button.textContent, button.getAttribute('aria-pressed')]];
    rerender(details(true));
    seen.push([button.textContent, button.getAttribute('aria-pressed')]);
    expect(seen).toEqual([
      ['♡ Favorite', 'false'],
      ['♥ Favorite', 'true'],
    ]);
  });

  it('the connection form’s fields by their labels, with the hint and the port’s error apart', async () => {
    fakeNative(() => undefined);
    const slot = document.createElement('div');
    document.body.append(slot);
    render(connectionPanel(slot, 'en', 'advanced'));
    const http = document.getElementById('form-http')!;
    expect(nameOf(http)).toBe('File server (HTTP/HTTPS)');
    expect(document.getElementById(http.getAttribute('aria-describedby')!)!.textContent).toContain('Empty = http://Host:8080');
    const port = document.getElementById('form-port') as HTMLInputElement;
    await act(async () => void fireEvent.change(port, { target: { value: '0' } }));
    expect(nameOf(port)).toBe('Game port (UDP)');
    expect(document.getElementById(port.getAttribute('aria-describedby')!)!.textContent).toBe('Enter a host and an integer port between 1 and 65535.');
  });
});
