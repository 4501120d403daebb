// @vitest-environment happy-dom
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { ServerEntry } from '../lib/servers';
import { advance, answeredByTest, fakeClockOnAVisiblePage, setVisibility, settle } from './hookTesting';
import { refreshMs, useServerList } from './useServerList';

const whiterun: ServerEntry = { id: 'wr', name: 'Whiterun', ip: '127.0.0.1', port: 7777, players: 3, maxPlayers: 40 };

fakeClockOnAVisiblePage();

describe('the server list', () => {
  it('loads at start and keeps its entries through a failed reload', async () => {
    const { call: fetchList, pending } = answeredByTest<ServerEntry[]>();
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
    const { call: fetchList, pending } = answeredByTest<ServerEntry[]>();
    const { result } = renderHook(() => useServerList(fetchList));
    await settle(() => pending[0].reject(failure));
    expect(result.current.list.error).toBe('Unknown error');
  });

  it('reloads every 30 seconds while the page is visible, and not after it is gone', async () => {
    const { call: fetchList } = answeredByTest<ServerEntry[]>();
    const { unmount } = renderHook(() => useServerList(fetchList));
    setVisibility('hidden');
    await advance(refreshMs);
    expect(fetchList).toHaveBeenCalledTimes(1);
    setVisibility('visible');
    await advance(refreshMs - 1);
    expect(fetchList).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(fetchList).toHaveBeenCalledTimes(2);
    unmount();
    await advance(refreshMs);
    expect(fetchList).toHaveBeenCalledTimes(2);
  });
});
