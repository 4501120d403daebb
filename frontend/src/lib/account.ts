// The account panel's state and its calls, apart from the view, so the waiting poll can be driven
// by an injected timer.

import type { AccountStatus, Invoke } from '../commands';
import type { Language } from './language';

export interface AccountView {
  status: AccountStatus | null;
  checking: boolean;
  failed: boolean;
  signedOutLocally: boolean;
}

export interface AccountDeps {
  invoke: Invoke;
  open: (address: string) => void;
  setTimer: (fn: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
}

export const pollMs = 2000;

export class AccountController {
  view: AccountView = { status: null, checking: true, failed: false, signedOutLocally: false };
  private requestRunning = false;
  private gone = false;
  private timer: unknown = null;
  // While a sign-in, cancel or sign-out runs no poll is due: its answer decides the state.
  private acting = false;

  constructor(
    private readonly deps: AccountDeps,
    private readonly onChange: (view: AccountView) => void,
  ) {}

  private set(change: Partial<AccountView>) {
    if (this.gone) return;
    this.view = { ...this.view, ...change };
    this.onChange(this.view);
    this.schedule();
  }

  // While signing in is pending the status is asked every two seconds, and never otherwise.
  private schedule() {
    const waiting = this.view.status?.state === 'waiting' && !this.acting;
    if (waiting && this.timer === null && !this.gone) {
      this.timer = this.deps.setTimer(() => {
        this.timer = null;
        void this.query();
      }, pollMs);
    } else if (!waiting && this.timer !== null) {
      this.deps.clearTimer(this.timer);
      this.timer = null;
    }
  }

  start() {
    void this.query();
  }

  stop() {
    this.gone = true;
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = null;
  }

  async query() {
    if (this.requestRunning || this.gone) return;
    this.requestRunning = true;
    this.set({ checking: true });
    try {
      const status = await this.deps.invoke('launcher_account_status');
      this.set({ status, failed: false, checking: false });
    } catch {
      this.set({ failed: true, checking: false });
    } finally {
      this.requestRunning = false;
    }
  }

  async signIn(language: Language) {
    this.acting = true;
    this.set({ checking: true, failed: false, signedOutLocally: false });
    try {
      const address = await this.deps.invoke('launcher_account_begin', { language });
      this.acting = false;
      if (this.gone) return;
      this.set({ status: { state: 'waiting', profile: null, remembered: false, remoteLogout: null }, checking: false });
      this.deps.open(String(address));
    } catch {
      this.acting = false;
      this.set({ failed: true, checking: false });
    }
  }

  async cancel() {
    this.acting = true;
    this.set({ checking: true, failed: false });
    try {
      await this.deps.invoke('launcher_account_cancel');
      this.acting = false;
      this.set({ status: { state: 'signedOut', profile: null, remembered: false, remoteLogout: null }, checking: false });
    } catch {
      this.acting = false;
      this.set({ failed: true, checking: false });
    }
  }

  async signOut() {
    this.acting = true;
    this.set({ checking: true, failed: false });
    try {
      const status = await this.deps.invoke('launcher_account_logout');
      this.acting = false;
      this.set({ status, signedOutLocally: status?.remoteLogout === false, checking: false });
    } catch {
      this.acting = false;
      this.set({ failed: true, checking: false });
    }
  }
}
