import { describe, expect, it, vi } from 'vitest';
import { AccountController, type AccountDeps, type AccountView } from './account';

describe('account panel', () => {
  function harness(answers: Record<string, (args?: Record<string, unknown>) => unknown>) {
    const calls: string[] = [];
    const opened: string[] = [];
    const views: AccountView[] = [];
    let pending: { fn: () => void; ms: number } | null = null;
    const deps: AccountDeps = {
      invoke: async <T,>(cmd: string, args?: Record<string, unknown>) => {
        calls.push(cmd);
        const answer = answers[cmd];
        if (!answer) throw new Error(`${cmd} is not available yet`);
        return answer(args) as T;
      },
      open: (a) => opened.push(a),
      setTimer: (fn, ms) => {
        pending = { fn, ms };
        return 1;
      },
      clearTimer: () => {
        pending = null;
      },
    };
    const controller = new AccountController(deps, (v) => views.push(v));
    const fire = async () => {
      const p = pending;
      pending = null;
      p?.fn();
      await vi.waitFor(() => expect(controller.view.checking).toBe(false));
    };
    return { controller, calls, opened, views, fire, timer: () => pending };
  }
  const flush = async (c: AccountController) => vi.waitFor(() => expect(c.view.checking).toBe(false));

  it('shows a failure while the commands are missing and keeps the last status', async () => {
    const h = harness({});
    expect(h.controller.view.checking).toBe(true);
    h.controller.start();
    await flush(h.controller);
    expect(h.controller.view).toMatchObject({ status: null, failed: true });
    expect(h.timer()).toBeNull();
  });

  it('signs in, polls every 2 seconds while waiting, and stops when the state changes', async () => {
    let state = 'waiting';
    const h = harness({
      launcher_account_status: () => ({ state, profile: state === 'signedIn' ? { id: 7, displayName: 'Lydia' } : null, remembered: true, remoteLogout: null }),
      launcher_account_begin: (args) => `https://api.test/login?lang=${String(args?.language)}`,
    });
    await h.controller.signIn('de');
    expect(h.controller.view.status?.state).toBe('waiting');
    expect(h.opened).toEqual(['https://api.test/login?lang=de']);
    expect(h.timer()?.ms).toBe(2000);
    await h.fire();
    expect(h.calls.filter((c) => c === 'launcher_account_status')).toHaveLength(1);
    expect(h.timer()?.ms).toBe(2000);
    state = 'signedIn';
    await h.fire();
    expect(h.controller.view.status?.state).toBe('signedIn');
    expect(h.timer()).toBeNull();
  });

  it('cancels without asking the status, and stops polling when stopped', async () => {
    const h = harness({
      launcher_account_begin: () => 'https://api.test/login',
      launcher_account_cancel: () => null,
    });
    await h.controller.signIn('en');
    await h.controller.cancel();
    expect(h.controller.view.status).toEqual({ state: 'signedOut', profile: null, remembered: false, remoteLogout: null });
    expect(h.calls).toEqual(['launcher_account_begin', 'launcher_account_cancel']);
    expect(h.timer()).toBeNull();
    await h.controller.signIn('en');
    expect(h.timer()).not.toBeNull();
    h.controller.stop();
    expect(h.timer()).toBeNull();
  });

  it('asks no status while a cancel is under way', async () => {
    let release: () => void = () => undefined;
    const h = harness({
      launcher_account_begin: () => 'https://api.test/login',
      launcher_account_cancel: () => new Promise<void>((resolve) => (release = resolve)),
    });
    await h.controller.signIn('en');
    expect(h.timer()).not.toBeNull();
    const cancelling = h.controller.cancel();
    expect(h.timer()).toBeNull();
    release();
    await cancelling;
    expect(h.controller.view.status?.state).toBe('signedOut');
    expect(h.calls).not.toContain('launcher_account_status');
  });

  it('notes a sign-out whose remote part failed', async () => {
    const h = harness({
      launcher_account_logout: () => ({ state: 'signedOut', profile: null, remembered: false, remoteLogout: false }),
    });
    await h.controller.signOut();
    expect(h.controller.view.signedOutLocally).toBe(true);
    const ok = harness({ launcher_account_logout: () => ({ state: 'signedOut', remoteLogout: true }) });
    await ok.controller.signOut();
    expect(ok.controller.view.signedOutLocally).toBe(false);
  });
});
