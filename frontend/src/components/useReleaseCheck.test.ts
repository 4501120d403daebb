// @vitest-environment happy-dom
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { checkIntervalMs, refocusAfterMs, type ReleaseInfo } from '../lib/release';
import { advance, answeredByTest, fakeClockOnAVisiblePage, setVisibility, settle } from './hookTesting';
import { useReleaseCheck } from './useReleaseCheck';

const release: ReleaseInfo = { version: '9.0.0', downloadUrl: 'https://github.com/x/y/releases/download/v9.0.0/a.zip', releaseUrl: 'https://github.com/x/y' };

fakeClockOnAVisiblePage();

describe('the release check', () => {
  it('checks at start, and a failed later check keeps the release it found', async () => {
    const { call: find, pending } = answeredByTest<ReleaseInfo | null>();
    const { result } = renderHook(() => useReleaseCheck(find));
    expect(result.current.update).toMatchObject({ checking: true, checked: false });
    await settle(() => pending[0].resolve(release));
    expect(result.current.update).toEqual({ checking: false, release, error: false, checked: true });
    act(() => result.current.check());
    expect(result.current.update.checking).toBe(true);
    await settle(() => pending[1].reject(new Error('offline')));
    expect(result.current.update).toEqual({ checking: false, release, error: true, checked: true });
  });

  it('runs one check at a time', async () => {
    const { call: find, pending } = answeredByTest<ReleaseInfo | null>();
    const { result } = renderHook(() => useReleaseCheck(find));
    act(() => result.current.check());
    await advance(checkIntervalMs);
    expect(find).toHaveBeenCalledTimes(1);
    await settle(() => pending[0].resolve(null));
    act(() => result.current.check());
    expect(find).toHaveBeenCalledTimes(2);
  });

  it('checks again on the interval only while the page is visible', async () => {
    const { call: find, pending } = answeredByTest<ReleaseInfo | null>();
    renderHook(() => useReleaseCheck(find));
    await settle(() => pending[0].resolve(null));
    setVisibility('hidden');
    await advance(checkIntervalMs);
    expect(find).toHaveBeenCalledTimes(1);
    setVisibility('visible');
    await advance(checkIntervalMs);
    expect(find).toHaveBeenCalledTimes(2);
  });

  it('checks when the player comes back after more than a minute, and stops when gone', async () => {
    const { call: find, pending } = answeredByTest<ReleaseInfo | null>();
    const { unmount } = renderHook(() => useReleaseCheck(find));
    await settle(() => pending[0].resolve(null));
    await advance(refocusAfterMs);
    act(() => void window.dispatchEvent(new Event('focus')));
    expect(find).toHaveBeenCalledTimes(1);
    await advance(1);
    setVisibility('hidden');
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    expect(find).toHaveBeenCalledTimes(1);
    setVisibility('visible');
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    expect(find).toHaveBeenCalledTimes(2);
    await settle(() => pending[1].resolve(null));
    unmount();
    await advance(checkIntervalMs + refocusAfterMs);
    window.dispatchEvent(new Event('focus'));
    expect(find).toHaveBeenCalledTimes(2);
  });
});
