// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { connectionTexts } from '../i18n/connection';
import { splashTexts } from '../i18n/splash';
import type { ServerEntry } from '../lib/servers';
import { announcementsOfEachCase, connectionPanel, fakeNative } from './testPage';

const server: ServerEntry = { id: 'wr', name: 'Whiterun', ip: '127.0.0.1', port: 7777, players: 3, maxPlayers: 40 };
const reason = 'Server Steam policy is unavailable at http://127.0.0.1:8080/api/launcher/auth-policy';
const c = connectionTexts.en;
const s = splashTexts.en;

const heard = announcementsOfEachCase();
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  localStorage.clear();
  delete window.__NOXAR__;
});

// A join of Whiterun from its details whose answer the test gives; `progress` sends its events.
async function join(mode: 'player' | 'advanced' = 'player') {
  let settle: (outcome: { value?: unknown; error?: Error }) => void = () => undefined;
  const requests: Record<string, unknown>[] = [];
  const native = fakeNative((cmd, args) => {
    if (cmd !== 'join_server' && cmd !== 'prepare_server') return undefined;
    requests.push(args.request as Record<string, unknown>);
    return new Promise((resolve, reject) => (settle = ({ value, error }) => (error ? reject(error) : resolve(value))));
  });
  const slot = document.createElement('div');
  document.body.append(slot);
  render(connectionPanel(slot, 'en', mode, server));
  fireEvent.click(slot.querySelector(mode === 'player' ? '#connect-button' : '#form-prepare')!);
  await waitFor(() => expect(requests).toHaveLength(1));
  const operationId = requests[0].operationId;
  return {
    slot,
    progress: (stage: string, file = '', completed = 0, total = 0) =>
      act(() => native.emit('server-preparation', { operationId, stage, file, completed, total })),
    answer: (outcome: { value?: unknown; error?: Error }) => act(async () => settle(outcome)),
  };
}

const splashClose = () => document.getElementById('splash-close');

describe('a join that fails', () => {
  it.each([
    ['at once, the reason already there when the splash is drawn', false],
    ['late, after files were checked', true],
  ])('tells its reason as an alert and puts the focus on the way back: %s', async (_, late) => {
    const j = await join();
    if (late) {
      await j.progress('manifest');
      await j.progress('cached', 'Data/ModA.esp', 10, 10);
    }
    await j.answer({ error: new Error(reason) });
    await waitFor(() => expect(document.activeElement).toBe(splashClose()));
    expect(splashClose()!.textContent).toBe(s.close);
    // Told once, with its reason; the page behind the splash adds no second telling.
    expect(heard().assertive).toEqual([`${s.failed}: ${reason}`]);
    // The regions speak from within the splash, the only part of the window not inert.
    const splash = document.getElementById('splash')!;
    expect(splash.contains(document.getElementById('noxar-announcer-assertive'))).toBe(true);
    expect(splash.closest('[inert]')).toBeNull();
  });

  it('in streamer mode tells the reason with its address hidden', async () => {
    const { StreamerModeContext } = await import('./common');
    const { createElement: h } = await import('react');
    let refuse: (error: Error) => void = () => undefined;
    fakeNative((cmd) => (cmd === 'join_server' ? new Promise((_, reject) => (refuse = reject)) : undefined));
    const slot = document.createElement('div');
    document.body.append(slot);
    render(h(StreamerModeContext.Provider, { value: true }, connectionPanel(slot, 'en', 'player', server)));
    fireEvent.click(slot.querySelector('#connect-button')!);
    await waitFor(() => expect(document.getElementById('splash')).not.toBeNull());
    await act(async () => refuse(new Error(reason)));
    await waitFor(() => expect(heard().assertive).toHaveLength(1));
    expect(heard().assertive[0]).toBe(`${s.failed}: Server Steam policy is unavailable at [hidden]`);
  });

  it('outside a join, tells the failed preparation each time it fails', async () => {
    const j = await join('advanced');
    await j.answer({ error: new Error('Another launcher operation is already preparing this Skyrim installation') });
    fireEvent.click(j.slot.querySelector('#form-prepare')!);
    await waitFor(() => expect(j.slot.querySelector('#form-prepare')!.getAttribute('aria-disabled')).toBe('true'));
    await j.answer({ error: new Error('Another launcher operation is already preparing this Skyrim installation') });
    await waitFor(() => expect(heard().assertive).toHaveLength(2));
    expect(new Set(heard().assertive)).toEqual(new Set([`${c.failed}: Another launcher operation is already preparing this Skyrim installation`]));
    expect(j.slot.querySelector('#connection-failure')!.getAttribute('role')).toBeNull();
  });
});

describe('a join that prepares files', () => {
  it('tells its progress every few seconds and its success, from the splash alone', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(0);
    const j = await join();
    const splash = document.getElementById('splash')!;
    const labelled = splash.getAttribute('aria-labelledby')!.split(' ').map((id) => document.getElementById(id)!.textContent);
    expect(labelled.join(' ')).toBe(`${s.joining} Whiterun`);
    expect(document.getElementById(splash.getAttribute('aria-describedby')!)!.textContent).toBe(s.preparing);
    expect(splash.querySelector('footer')).toBeNull();

    // Ten seconds of a download, an event every 120 ms, then the activation.
    await j.progress('manifest', 'http://127.0.0.1:8080/');
    for (let ms = 0; ms <= 10000; ms += 120) {
      vi.setSystemTime(ms);
      await j.progress('downloading', 'Data/Big.bsa', ms * 1000, 10_000_000);
    }
    await j.progress('downloaded', 'Data/Big.bsa', 10_000_000, 10_000_000);
    for (const done of [0, 2, 5, 8]) await j.progress('installing', done === 0 ? '' : 'Data/Big.bsa', done, 8);

    const bar = document.getElementById('splash-overall')!;
    expect(['role', 'aria-label', 'aria-valuemin', 'aria-valuemax', 'aria-valuenow', 'aria-valuetext'].map((a) => bar.getAttribute(a))).toEqual([
      'progressbar',
      s.overall,
      '0',
      '100',
      '95',
      'Activate server files: 8 of 8, 95 %',
    ]);
    expect(document.querySelector('#splash [aria-busy], #splash [aria-live]:not([id^="noxar-announcer"])')).toBeNull();
    // The page behind shows no progress of its own while the splash covers it.
    expect(j.slot.querySelector('progress, #connection-stage')).toBeNull();

    const polite = heard().polite;
    const files = polite.filter((text) => text.startsWith(s.files));
    // At least three times in ten seconds, and no oftener than every three.
    expect(files.length).toBeGreaterThanOrEqual(3);
    expect(files.length).toBeLessThanOrEqual(4);
    expect(polite[0]).toBe('Discover server, 2 %');
    expect(polite.at(-1)).toBe('Activate server files: 0 of 8, 70 %');

    await j.answer({ value: { preservedFiles: [], loadOrder: [], downloadedFiles: 1, cachedFiles: 0 } });
    await waitFor(() => expect(document.getElementById('splash')).toBeNull());
    expect(heard().polite.at(-1)).toBe(c.launched);
    expect(heard().assertive).toEqual([]);
  });

  it('tells progress held back once its time comes, without a further event', async () => {
    const j = await join();
    vi.useFakeTimers();
    vi.setSystemTime(0);
    await j.progress('downloading', 'Data/Big.bsa', 0, 1000);
    vi.setSystemTime(1000);
    await j.progress('downloading', 'Data/Big.bsa', 500, 1000);
    expect(heard().polite).toEqual(['Verify and download files: 0 files verified, 5 %']);
    await act(() => void vi.advanceTimersByTime(1999));
    expect(heard().polite).toHaveLength(1);
    await act(() => void vi.advanceTimersByTime(1));
    expect(heard().polite).toEqual(['Verify and download files: 0 files verified, 5 %', 'Verify and download files: 0 files verified, 12 %']);
  });
});
