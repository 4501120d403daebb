// @vitest-environment happy-dom
import { cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PresenceRequest } from '../commands';
import { advance, settle } from './hookTesting';
import { fakeNative } from './testPage';
import { presencePollMs, usePresence } from './usePresence';

const request: PresenceRequest = { mode: 'enabled', streamerMode: false, playing: false, serverName: null, language: 'en' };

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__NOXAR__;
});

// A native side whose presence answers the test gives one by one, in any order.
function native() {
  const sent: { cmd: string; args: Record<string, unknown>; answer: (v: unknown) => void }[] = [];
  fakeNative((cmd, args) => new Promise((answer) => sent.push({ cmd, args, answer })));
  return sent;
}

describe('the presence updates', () => {
  it('sends each change, and an older answer arriving late does not win', async () => {
    const sent = native();
    const { result, rerender } = renderHook((r: PresenceRequest) => usePresence(r, false), { initialProps: request });
    rerender({ ...request, playing: true, serverName: 'Whiterun' });
    expect(sent.map((s) => s.args)).toEqual([{ request }, { request: { ...request, playing: true, serverName: 'Whiterun' } }]);
    await settle(() => sent[1].answer({ state: 'connected', discordUser: 'lydia' }));
    await settle(() => sent[0].answer({ state: 'connecting' }));
    expect(result.current).toEqual({ state: 'connected', discordUser: 'lydia' });
  });

  it('sends nothing new when nothing changed', () => {
    const sent = native();
    const { rerender } = renderHook((r: PresenceRequest) => usePresence(r, false), { initialProps: request });
    rerender({ ...request });
    expect(sent).toHaveLength(1);
  });

  it('asks the status every 2 seconds while the settings are open, and stops when they close', async () => {
    const sent = native();
    const asked = () => sent.filter((s) => s.cmd === 'discord_presence_status').length;
    const { result, rerender } = renderHook((open: boolean) => usePresence(request, open), { initialProps: false });
    await advance(presencePollMs);
    expect(asked()).toBe(0);
    rerender(true);
    expect(asked()).toBe(1);
    await advance(presencePollMs);
    expect(asked()).toBe(2);
    await settle(() => sent.filter((s) => s.cmd === 'discord_presence_status')[1].answer({ state: 'notConfigured' }));
    expect(result.current).toEqual({ state: 'notConfigured' });
    rerender(false);
    await advance(presencePollMs * 3);
    expect(asked()).toBe(2);
  });
});
