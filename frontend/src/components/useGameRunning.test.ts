// @vitest-environment happy-dom
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeNative } from './testPage';
import { useGameRunning } from './useGameRunning';

afterEach(() => {
  cleanup();
  delete window.__NOXAR__;
});

describe('whether the game runs', () => {
  it.each(['starting', 'running'])('takes the status asked at start: %s', async (phase) => {
    fakeNative((cmd) => (cmd === 'game_launch_status' ? { phase } : undefined));
    const { result } = renderHook(() => useGameRunning());
    await waitFor(() => expect(result.current.playing).toBe(true));
  });

  it('is marked running by a join before any event', () => {
    fakeNative(() => undefined);
    const { result } = renderHook(() => useGameRunning());
    act(() => result.current.markRunning());
    expect(result.current.playing).toBe(true);
  });

  it('follows the game events and ignores a status without a phase', async () => {
    const native = fakeNative(() => undefined);
    const { result } = renderHook(() => useGameRunning());
    await waitFor(() => expect(native.listening('game-lifecycle')).toBe(true));
    act(() => native.emit('game-lifecycle', { operationId: 'a', phase: 'running' }));
    expect(result.current.playing).toBe(true);
    act(() => native.emit('game-lifecycle', { operationId: 'a', exitCode: 0 }));
    act(() => native.emit('game-lifecycle', null));
    expect(result.current.playing).toBe(true);
    act(() => native.emit('game-lifecycle', { operationId: 'a', phase: 'exitedEarly', exitCode: 1 }));
    expect(result.current.playing).toBe(false);
  });
});
