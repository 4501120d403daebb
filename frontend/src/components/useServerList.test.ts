// @vitest-environment happy-dom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ServerEntry } from '../lib/servers';
import { setVisibility } from './pageVisibility';
import { refreshMs, useServerList } from './useServerList';

const whiterun: ServerEntry = { id: 'wr', name: 'Whiterun', ip: '127.0.0.1', port: 7777, players: 3, maxPlayers: 40 };

beforeEach(() => {
  vi.useFakeTimers();
  setVisibility('visible');
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function fetcher() {
  const pending: { resolve: (e: ServerEntry[]) => void; reject: (e: unknown) => void }[] = [];
  const fetchList = vi.fn(() => new Promise<ServerEntry[]>((resolve, reject) => pending.push({ resolve, reject })));
  return { fetchList, pending };
}
const settle = (f: () => void) => act(async () => f());
const wait = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));

describe('the server list', () => {
  it('loads at start and keeps its entries through a failed reload', async () => {
    const { fetchList, pending } = fetcher();
    const { result } = renderHook(() => useServerList(fetchList));
    expect(result.current.list).toEqual({ entries: [], loading: true, error: undefined });
    await settle(() => pending[0].resolve([whiterun]));
    expect(result.current.list).toEqual({ entries: [whiterun], loading: false });
    act(() => result.current.loadList());
    expect(result.current.list).toEqual({ entries: [whiterun], loading: true, error: undefined });
    await settle(() => pending[1].reject(new Error('Server list request timed out')));
    expect(result.current.list).toEqual({ entries: [whiterun], loading: false, error: 'Server list request timed out' });
  });

  it.each([[new Error('')], ['text'], [undefined]])('names a failure without a message (%j) "Unknown error"', async (failure) => {
    const { fetchList, pending } = fetcher();
    const { result } = renderHook(() => useServerList(fetchList));
    await settle(() => pending[0].reject(failure));
    expect(result.current.list.error).toBe('Unknown error');
  });

  it('reloads every 30 seconds while the page is visible, and not after it is gone', async () => {
    const { fetchList } = fetcher();
    const { unmount } = renderHook(() => useServerList(fetchList));
    setVisibility('hidden');
    await wait(refreshMs);
    expect(fetchList).toHaveBeenCalledTimes(1);
    setVisibility('visible');
    await wait(refreshMs - 1);
    expect(fetchList).toHaveBeenCalledTimes(1);
    await wait(1);
    expect(fetchList).toHaveBeenCalledTimes(2);
    unmount();
    await wait(refreshMs);
    expect(fetchList).toHaveBeenCalledTimes(2);
  });
});
