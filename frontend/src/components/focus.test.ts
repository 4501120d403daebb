// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { createElement as h } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { GameFolder } from '../gameFolder';
import type { ServerEntry } from '../lib/servers';
import { ServerDetails } from './ServerDetails';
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

describe('focus through a join', () => {
  it('comes back to the Connect button when the splash closes', async () => {
    let refuse: (error: Error) => void = () => undefined;
    fakeNative((cmd) => (cmd === 'join_server' ? new Promise((_, reject) => (refuse = reject)) : undefined));
    const slot = document.createElement('div');
    document.body.append(slot);
    render(connectionPanel(slot, 'en', 'player', server));
    const connect = slot.querySelector<HTMLButtonElement>('#connect-button')!;
    connect.focus();
    fireEvent.click(connect);
    await waitFor(() => expect(document.querySelector('#splash')?.contains(document.activeElement)).toBe(true));
    await act(async () => refuse(new Error('Server Steam policy is unavailable')));
    fireEvent.click(document.querySelector('#splash-close')!);
    await waitFor(() => expect(document.querySelector('#splash')).toBeNull());
    expect(document.activeElement).toBe(connect);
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
