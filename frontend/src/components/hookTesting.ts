// Test support for the hook tests: the page's visibility, answers the test gives one by one, and
// steps of the fake clock with the effects they cause.
import { act, cleanup } from '@testing-library/react';
import { afterEach, beforeEach, vi } from 'vitest';

export function setVisibility(state: DocumentVisibilityState) {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
}

// A function whose calls wait until the test settles them, in `pending` in the order of the calls.
export function answeredByTest<T>() {
  const pending: { resolve: (value: T) => void; reject: (error: unknown) => void }[] = [];
  const call = vi.fn(() => new Promise<T>((resolve, reject) => pending.push({ resolve, reject })));
  return { call, pending };
}

export const settle = (f: () => void) => act(async () => f());
export const advance = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));

// Each case of the calling file on the fake clock, on a visible page, its hooks unmounted after.
export function fakeClockOnAVisiblePage() {
  beforeEach(() => {
    vi.useFakeTimers();
    setVisibility('visible');
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });
}
