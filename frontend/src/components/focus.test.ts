// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { createElement as h } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { GameFolder } from '../gameFolder';
import { connectionTexts } from '../i18n/connection';
import { initialUpdateState } from '../lib/release';
import type { ServerEntry } from '../lib/servers';
import { AccountPanel } from './AccountPanel';
import { CrashReportCenter } from './CrashReportCenter';
import { ServerDetails } from './ServerDetails';
import { UpdateBanner } from './UpdateBanner';
import { SetupDialogs } from './SetupDialogs';
import { connectionPanel, fakeNative, setupFolder } from './testPage';

const server: ServerEntry = { id: 'wr', name: 'Whiterun', ip: '127.0.0.1', port: 7777, players: 3, maxPlayers: 40 };

// The engine moves the focus off a control that becomes disabled (the focus fixup rule of HTML);
// the test DOM does not (nor blurs a disabled one), so this moves it to the body.
let fixup: MutationObserver;
beforeEach(() => {
  fixup = new MutationObserver((changes) => {
    for (const c of changes) {
      if (c.target !== document.activeElement || !(c.target as HTMLButtonElement).disabled) continue;
      const sink = document.createElement('span');
      sink.tabIndex = -1;
      document.body.append(sink);
      sink.focus();
      sink.remove();
    }
  });
  fixup.observe(document.body, { subtree: true, attributes: true, attributeFilter: ['disabled'] });
});
afterEach(() => {
  fixup.disconnect();
  cleanup();
  document.body.innerHTML = '';
  delete window.__NOXAR__;
});

const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey });

const onBody = () => document.activeElement === document.body || document.activeElement === null;

describe('a control keeps the focus while it works', () => {
  it.each([
    ['Prepare files, to a failure', 'advanced', '#form-prepare', 'prepare_server'],
    ['Restore original files, to a failure', 'advanced', '#form-restore', 'restore_skyrim'],
  ] as const)('%s', async (_, mode, button, command) => {
    let refuse: (error: Error) => void = () => undefined;
    fakeNative((cmd) => (cmd === command ? new Promise((_, reject) => (refuse = reject)) : undefined));
    const slot = document.createElement('div');
    document.body.append(slot);
    render(connectionPanel(slot, 'en', mode, server));
    const pressed = slot.querySelector<HTMLButtonElement>(button)!;
    pressed.focus();
    fireEvent.click(pressed);
    await waitFor(() => expect(pressed.getAttribute('aria-disabled')).toBe('true'));
    expect(document.activeElement).toBe(pressed);
    // A second press while it works starts nothing.
    fireEvent.click(pressed);
    await act(async () => refuse(new Error('Cannot reach the server')));
    await waitFor(() => expect(slot.querySelector('#connection-failure')).not.toBeNull());
    expect(document.activeElement).toBe(pressed);
    expect(pressed.getAttribute('aria-disabled')).toBeNull();
  });

  it('Check for updates', () => {
    const banner = (checking: boolean) =>
      h(UpdateBanner, { state: { ...initialUpdateState, checking, checked: !checking }, language: 'en', onCheck: () => undefined, openExternal: () => undefined, settings: true });
    const { rerender } = render(banner(false));
    const check = document.querySelector<HTMLButtonElement>('#update-check')!;
    check.focus();
    rerender(banner(true));
    expect(check.getAttribute('aria-disabled')).toBe('true');
    expect(check.textContent).toBe('Checking for updates …');
    expect(document.activeElement).toBe(check);
  });

  it('Sign in becomes Cancel sign-in in the same place, focus and all', async () => {
    let status = { state: 'signedOut', profile: null, remembered: false, remoteLogout: null } as Record<string, unknown>;
    fakeNative((cmd) => {
      if (cmd === 'launcher_account_status') return status;
      if (cmd === 'launcher_account_begin') return 'https://account.test/launcher-login.php';
      if (cmd === 'launcher_account_cancel') return null;
      return undefined;
    });
    render(h(AccountPanel, { language: 'en', openExternal: () => undefined }));
    await waitFor(() => expect(document.querySelector('#account-login')?.getAttribute('aria-disabled')).toBeNull());
    const action = document.querySelector<HTMLButtonElement>('#account-login')!;
    action.focus();
    fireEvent.click(action);
    await waitFor(() => expect(document.querySelector('#account-cancel')).not.toBeNull());
    expect(document.activeElement).toBe(action);
    status = { state: 'signedOut', profile: null, remembered: false, remoteLogout: null };
    fireEvent.click(action);
    await waitFor(() => expect(document.querySelector('#account-login')?.getAttribute('aria-disabled')).toBeNull());
    expect(document.activeElement).toBe(action);
  });

  it('Save locally and the capture switch in the crash dialog, and Escape after them', async () => {
    const report = { id: 'r1', eventKind: 'gameCrash', occurredAtUnix: 1_800_000_000, exitCode: null, bytes: 10, dumpBytes: 0, state: 'draft', serverReportId: null, preview: {} };
    const settle: ((value: unknown) => void)[] = [];
    const dismissed: unknown[] = [];
    fakeNative((cmd, args) => {
      if (cmd === 'crash_reports_list') return dismissed.length > 0 ? [] : [report];
      if (cmd === 'crash_capture_setting') return false;
      if (cmd === 'crash_report_export' || cmd === 'set_crash_capture') return new Promise((resolve) => settle.push(resolve));
      if (cmd === 'crash_report_dismiss') return dismissed.push(args.id) && null;
      return null;
    });
    render(h(CrashReportCenter, { language: 'en' }));
    await waitFor(() => expect(document.querySelector('#crash-export')).not.toBeNull());
    for (const id of ['#crash-export', '#crash-capture']) {
      const control = document.querySelector<HTMLElement>(id)!;
      control.focus();
      fireEvent.click(control);
      await waitFor(() => expect(control.getAttribute('aria-disabled')).toBe('true'));
      expect(document.activeElement).toBe(control);
      await act(async () => settle.shift()!('C:/exports/r1'));
      await waitFor(() => expect(control.getAttribute('aria-disabled')).toBeNull());
      expect(document.activeElement).toBe(control);
    }
    expect(document.querySelector<HTMLInputElement>('#crash-capture')!.checked).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await waitFor(() => expect(document.querySelector('.crash-card')).toBeNull());
    expect(dismissed).toEqual(['r1']);
  });

  it('Escape closes the crash dialog even when the focus has fallen to the body', async () => {
    fakeNative((cmd) => (cmd === 'crash_reports_list' ? [] : cmd === 'crash_capture_setting' ? false : null));
    render(h(CrashReportCenter, { language: 'en' }));
    document.querySelector<HTMLElement>('#crash-center')!.focus();
    fireEvent.click(document.querySelector('#crash-center')!);
    await waitFor(() => expect(document.querySelector('.crash-card')).not.toBeNull());
    (document.activeElement as HTMLElement).blur();
    expect(onBody()).toBe(true);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    await waitFor(() => expect(document.querySelector('.crash-card')).toBeNull());
    // The focus goes back to where the dialog was opened from, once the page is updated.
    await waitFor(() => expect(document.activeElement?.id).toBe('crash-center'));
  });
});

describe('the port field refuses what is no port', () => {
  it.each([
    ['-1', true],
    ['-7777', true],
    ['0', true],
    ['65536', true],
    ['7777.5', true],
    ['', true],
    ['7777', false],
    ['65535', false],
  ])('%j', async (typed, refused) => {
    const sent: unknown[] = [];
    fakeNative((cmd, args) => {
      if (cmd === 'prepare_server') sent.push(args.request);
      return cmd === 'prepare_server' ? { preservedFiles: [], loadOrder: [] } : undefined;
    });
    const slot = document.createElement('div');
    document.body.append(slot);
    render(connectionPanel(slot, 'en', 'advanced'));
    const port = slot.querySelector<HTMLInputElement>('#form-port')!;
    fireEvent.change(port, { target: { value: typed } });
    // What was typed stays in the field: a sign is refused, never dropped.
    expect(port.value).toBe(typed);
    expect(port.getAttribute('aria-invalid')).toBe(refused ? 'true' : null);
    const error = port.getAttribute('aria-describedby');
    expect(error ? slot.querySelector(`#${error}`)?.textContent : null).toBe(refused ? connectionTexts.en.invalid : null);
    fireEvent.click(slot.querySelector('#form-prepare')!);
    if (refused) {
      await waitFor(() => expect(slot.querySelector('#connection-failure')?.textContent).toBe(`${connectionTexts.en.failed}: ${connectionTexts.en.invalid}`));
      expect(sent).toEqual([]);
    } else {
      await waitFor(() => expect(sent).toHaveLength(1));
      expect((sent[0] as { port: number }).port).toBe(Number(typed));
    }
  });
});

describe('focus through a join', () => {
  // A join that starts the game closes the splash itself, while Connect still says it works; a
  // refused one leaves the splash to the player's Back.
  it.each([
    ['starts the game', true],
    ['is refused', false],
  ])('comes back to the Connect button when the splash of a join that %s closes', async (_, starts) => {
    let settle: (outcome: { value?: unknown; error?: Error }) => void = () => undefined;
    fakeNative((cmd) =>
      cmd === 'join_server' ? new Promise((resolve, reject) => (settle = ({ value, error }) => (error ? reject(error) : resolve(value)))) : undefined,
    );
    const slot = document.createElement('div');
    document.body.append(slot);
    render(connectionPanel(slot, 'en', 'player', server));
    const connect = slot.querySelector<HTMLButtonElement>('#connect-button')!;
    connect.focus();
    fireEvent.click(connect);
    await waitFor(() => expect(document.querySelector('#splash')?.contains(document.activeElement)).toBe(true));
    if (starts) {
      await act(async () => settle({ value: { preservedFiles: [], loadOrder: [], downloadedFiles: 0, cachedFiles: 0 } }));
      expect(slot.querySelector('#connection-status')?.textContent).toBe(connectionTexts.en.launched);
    } else {
      await act(async () => settle({ error: new Error('Server Steam policy is unavailable') }));
      fireEvent.click(document.querySelector('#splash-close')!);
    }
    await waitFor(() => expect(document.querySelector('#splash')).toBeNull());
    expect(document.activeElement).toBe(connect);
    expect(connect.getAttribute('aria-disabled')).toBeNull();
  });

  it('lands on the heading of the details a row opened', () => {
    render(
      h(ServerDetails, {
        language: 'en',
        server,
        listed: true,
        favourite: false,
        busy: false,
        locale: 'en',
        onBack: () => undefined,
        onToggleFavorite: () => undefined,
        connection: null,
      }),
    );
    expect(document.activeElement?.id).toBe('details-name');
  });
});

describe('set-up dialogs hold the focus', () => {
  const folder = setupFolder;

  it('moves focus in, keeps Tab inside the top dialog and gives it back on close', () => {
    const page = (f: GameFolder) => h('div', null, h('button', { id: 'outside' }, 'Settings'), h(SetupDialogs, { folder: f, language: 'en' }));
    const { rerender } = render(page(folder({})));
    document.getElementById('outside')!.focus();

    rerender(page(folder({ setupOpen: true })));
    const setup = document.getElementById('setup-dialog')!;
    expect(document.activeElement).toBe(setup);
    tab();
    expect(document.activeElement?.id).toBe('setup-path');
    tab(true);
    expect(document.activeElement?.id).toBe('setup-save');
    tab();
    expect(document.activeElement?.id).toBe('setup-path');

    // "Skyrim not found" over the set-up: it takes the focus, and Tab stays on its one button.
    rerender(page(folder({ setupOpen: true, missingOpen: true })));
    const missing = document.getElementById('game-missing')!;
    expect(missing.contains(document.activeElement)).toBe(true);
    tab();
    tab();
    expect(document.activeElement?.textContent).toBe('Choose path again');

    rerender(page(folder({ setupOpen: true })));
    expect(setup.contains(document.activeElement)).toBe(true);
    rerender(page(folder({})));
    expect(document.activeElement?.id).toBe('outside');
  });
});
