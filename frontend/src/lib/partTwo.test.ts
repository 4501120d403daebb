import { afterEach, describe, expect, it, vi } from 'vitest';
import { AccountController, type AccountDeps, type AccountView } from './account';
import {
  autoOpenAfterLoad,
  commentEditable,
  formatReportSize,
  isValidContact,
  kindKey,
  putFirst,
  sendIsRetry,
  stateKey,
  type ReportSummary,
} from './crashReports';
import { defaultPreferences, loadPreferences, parsePreferences, savePreferences } from './preferences';
import {
  compareSemver,
  findLatestRelease,
  parseSemver,
  ReleaseCheckScheduler,
  safeDownloadUrl,
  versionDocumentUrl,
} from './release';

const g = globalThis as unknown as { window?: unknown };
afterEach(() => {
  delete g.window;
});

describe('preferences', () => {
  it.each([
    ['{"audioVolume":250}', { audioVolume: 100 }],
    ['{"audioVolume":-3}', { audioVolume: 0 }],
    ['{"audioVolume":42.6}', { audioVolume: 43 }],
    ['{"audioVolume":"50"}', { audioVolume: 15 }],
    ['{"audioVolume":null}', { audioVolume: 15 }],
    ['{"updateChannel":"nightly"}', { updateChannel: 'beta' }],
    ['{"updateChannel":"latest","discordActivity":"hidden"}', { updateChannel: 'latest', discordActivity: 'hidden' }],
    ['{"discordActivity":"on"}', { discordActivity: 'disabled' }],
    [`{"playerName":"${'x'.repeat(40)}"}`, { playerName: '' }],
    ['{"playerName":"  Lydia  "}', { playerName: 'Lydia' }],
    ['{"playerName":"<b>"}', { playerName: '' }],
    ['{"streamerMode":"true","menuAudio":1}', { streamerMode: false, menuAudio: false }],
    ['{"streamerMode":true,"menuAudio":true}', { streamerMode: true, menuAudio: true }],
    ['{"muteOnFocusLoss":0}', { muteOnFocusLoss: true }],
    ['{"muteOnFocusLoss":false}', { muteOnFocusLoss: false }],
    ['not json', {}],
    ['null', {}],
    ['[1,2]', {}],
    ['7', {}],
    [null, {}],
  ])('%s loads as its defaults with %j', (text, change) => {
    expect(parsePreferences(text)).toEqual({ ...defaultPreferences, ...change });
  });

  it('loads defaults and reports a failed save when storage throws', () => {
    const throwing = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('quota');
      },
    };
    g.window = { localStorage: throwing };
    expect(loadPreferences()).toEqual(defaultPreferences);
    expect(savePreferences({ ...defaultPreferences, streamerMode: true })).toBe(false);
    g.window = {
      get localStorage() {
        throw new Error('no storage');
      },
    };
    expect(loadPreferences()).toEqual(defaultPreferences);
    expect(savePreferences(defaultPreferences)).toBe(false);
  });

  it('saves the whole record and reads it back', () => {
    const data = new Map<string, string>();
    g.window = { localStorage: { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => data.set(k, v) } };
    const prefs = { ...defaultPreferences, audioVolume: 70, updateChannel: 'release' as const };
    expect(savePreferences(prefs)).toBe(true);
    expect(JSON.parse(data.get('noxar.launcher.preferences.v1') ?? '')).toEqual(prefs);
    expect(loadPreferences()).toEqual(prefs);
  });
});

describe('semantic versions', () => {
  it.each([
    ['1.2.3', true],
    ['v1.2.3', true],
    ['1.0.0-alpha.1+build.5', true],
    ['1.0.0-x-y.0', true],
    ['99999999999999999999.0.0', true],
    ['01.2.3', false],
    ['1.02.3', false],
    ['1.2', false],
    ['1.2.3-01', false],
    ['1.2.3-', false],
    ['1.2.3-a..b', false],
    ['V1.2.3', false],
    [' 1.2.3', false],
    ['1.2.3+', false],
  ])('%s parses: %s', (text, ok) => {
    expect(parseSemver(text) !== null).toBe(ok);
  });

  it.each([
    ['0.2.1', '0.2.1', 0],
    ['0.2.10', '0.2.9', 1],
    ['1.0.0', '1.0.0-beta', 1],
    ['1.0.0-beta.11', '1.0.0-beta.2', 1],
    ['1.0.0-beta', '1.0.0-alpha.1', 1],
    ['1.0.0-alpha', '1.0.0-alpha.1', -1],
    ['1.0.0-alpha.1', '1.0.0-alpha.beta', -1],
    ['1.0.0-rc.1', '1.0.0-RC.1', 1],
    ['v2.0.0', '2.0.0+meta', 0],
    ['99999999999999999999.0.0', '99999999999999999998.0.0', 1],
    ['01.2.3', '1.2.3', null],
    ['1.2.3', 'latest', null],
  ])('%s against %s gives %s', (a, b, expected) => {
    expect(compareSemver(a, b)).toBe(expected);
    if (expected !== null) expect(compareSemver(b, a)).toBe(expected === 0 ? 0 : -expected);
  });
});

describe('safeDownloadUrl', () => {
  it.each([
    ['https://github.com/noxhold/noxar-launcher/releases/download/v1.0.0/Noxar.exe', 'https://github.com/noxhold/noxar-launcher/releases/download/v1.0.0/Noxar.exe'],
    ['https://GITHUB.com/noxhold/noxar-launcher/releases/tag/v1', 'https://github.com/noxhold/noxar-launcher/releases/tag/v1'],
    ['https://updates.noxhold.net/downloads/a/../Noxar.exe', 'https://updates.noxhold.net/downloads/Noxar.exe'],
    ['https://updates.noxhold.net/downloads/../secret.exe', ''],
    ['https://updates.noxhold.net/downloads/Noxar%20Launcher.exe', 'https://updates.noxhold.net/downloads/Noxar%20Launcher.exe'],
    ['https://updates.noxhold.net:443/downloads/Noxar.exe', ''],
    ['https://updates.noxhold.net:/downloads/Noxar.exe', ''],
    ['https://github.com:8443/noxhold/noxar-launcher/releases/x', ''],
    ['https://user@updates.noxhold.net/downloads/Noxar.exe', ''],
    ['https://:pw@updates.noxhold.net/downloads/Noxar.exe', ''],
    ['http://updates.noxhold.net/downloads/Noxar.exe', ''],
    ['https://updates.noxhold.net/other/Noxar.exe', ''],
    ['https://github.com/someone/else/releases/x.exe', ''],
    ['https://github.com/noxhold/noxar-launcher/archive/x.zip', ''],
    ['https://evil.test/downloads/Noxar.exe', ''],
    ['https://updates.noxhold.net.evil.test/downloads/Noxar.exe', ''],
    ['https:\\\\updates.noxhold.net/downloads/x.exe', ''],
    ['javascript:alert(1)', ''],
    ['', ''],
  ])('%s gives %s', (value, expected) => {
    expect(safeDownloadUrl(value)).toBe(expected);
  });
  it('refuses what is not text', () => {
    expect(safeDownloadUrl(42)).toBe('');
    expect(safeDownloadUrl(null)).toBe('');
  });
});

type Answer = { status: number; body: unknown } | 'fail';
function fakeFetch(github: Answer, channel: Answer) {
  return (async (input: RequestInfo | URL) => {
    const address = String(input);
    const answer = address.includes('/releases/latest') ? github : channel;
    if (answer === 'fail') throw new TypeError('network');
    return new Response(typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body), { status: answer.status });
  }) as typeof fetch;
}
const asset = (version: string, host = 'https://github.com/noxhold/noxar-launcher/releases/download') => ({
  name: 'NoxarLauncher.EXE',
  browser_download_url: `${host}/v${version}/NoxarLauncher.exe`,
});
const gh = (tag: string, extra: Record<string, unknown> = {}) => ({
  status: 200,
  body: {
    draft: false,
    prerelease: false,
    tag_name: tag,
    html_url: `https://github.com/noxhold/noxar-launcher/releases/tag/${tag}`,
    assets: [{ name: 'notes.txt', browser_download_url: 'https://github.com/noxhold/noxar-launcher/releases/download/x/notes.txt' }, asset(tag.replace(/^v/, ''))],
    ...extra,
  },
});
const ch = (version: string, extra: Record<string, unknown> = {}) => ({
  status: 200,
  body: { available: true, channel: 'release', version, downloadUrl: `https://updates.noxhold.net/downloads/${version}.exe`, ...extra },
});

describe('findLatestRelease', () => {
  it('offers a stable GitHub release without its leading v', async () => {
    const found = await findLatestRelease(fakeFetch(gh('v1.2.0'), 'fail'));
    expect(found).toEqual({
      version: '1.2.0',
      downloadUrl: 'https://github.com/noxhold/noxar-launcher/releases/download/v1.2.0/NoxarLauncher.exe',
      releaseUrl: 'https://github.com/noxhold/noxar-launcher/releases/tag/v1.2.0',
    });
  });
  it.each([
    ['a prerelease', gh('v1.2.0', { prerelease: true })],
    ['a release candidate tag', gh('v1.2.0-rc.1')],
    ['a draft', gh('v1.2.0', { draft: true })],
    ['an asset on another domain', gh('v1.2.0', { assets: [asset('1.2.0', 'https://evil.test/noxhold/noxar-launcher/releases/download')] })],
    ['a body that is an array', { status: 200, body: [] }],
  ])('ignores %s', async (_name, github) => {
    expect(await findLatestRelease(fakeFetch(github, ch('9.0.0', { available: false })))).toBeNull();
  });
  it('takes the newer of both sources, GitHub first when equal', async () => {
    expect((await findLatestRelease(fakeFetch(gh('v1.2.0'), ch('1.3.0'))))?.downloadUrl).toBe('https://updates.noxhold.net/downloads/1.3.0.exe');
    expect((await findLatestRelease(fakeFetch(gh('v1.3.0'), ch('1.3.0'))))?.downloadUrl).toContain('github.com');
    expect((await findLatestRelease(fakeFetch('fail', ch('1.3.0'))))?.releaseUrl).toBe('https://github.com/noxhold/noxar-launcher/releases');
  });
  it('drops a channel document that is unavailable, not release, or on a port', async () => {
    for (const doc of [ch('2.0.0', { available: false }), ch('2.0.0', { channel: 'beta' }), ch('2.0.0', { downloadUrl: 'https://updates.noxhold.net:443/downloads/x.exe' })]) {
      expect(await findLatestRelease(fakeFetch({ status: 500, body: {} }, doc))).toBeNull();
    }
  });
  it('fails only when both sources fail', async () => {
    await expect(findLatestRelease(fakeFetch('fail', { status: 503, body: {} }))).rejects.toThrow('releaseUnavailable');
    await expect(findLatestRelease(fakeFetch({ status: 200, body: 'not json' }, 'fail'))).rejects.toThrow('releaseUnavailable');
  });
});

describe('release check timing', () => {
  it('runs once at a time, on visible ticks, and on return after more than a minute', async () => {
    let now = 0;
    let runs = 0;
    let finish: () => void = () => undefined;
    const scheduler = new ReleaseCheckScheduler(
      () => {
        runs += 1;
        return new Promise<void>((resolve) => (finish = resolve));
      },
      () => now,
    );
    scheduler.returned();
    expect(runs).toBe(0);
    scheduler.check();
    scheduler.check();
    scheduler.tick(true);
    expect(runs).toBe(1);
    finish();
    await Promise.resolve();
    await Promise.resolve();
    expect(scheduler.busy).toBe(false);
    now = 30_000;
    scheduler.returned();
    expect(runs).toBe(1);
    now = 60_000;
    scheduler.returned();
    expect(runs).toBe(1);
    now = 120_000;
    scheduler.returned();
    expect(runs).toBe(2);
    finish();
    await Promise.resolve();
    await Promise.resolve();
    scheduler.tick(false);
    expect(runs).toBe(2);
    scheduler.tick(true);
    expect(runs).toBe(3);
  });
  it('picks the version document by channel', () => {
    expect(versionDocumentUrl('beta')).toBe('https://updates.noxhold.net/version.json');
    expect(versionDocumentUrl('release')).toBe('https://updates.noxhold.net/channels/release.json');
    expect(versionDocumentUrl('latest')).toBe('https://updates.noxhold.net/channels/latest.json');
  });
});

const report = (id: string, state: string, extra: Partial<ReportSummary> = {}): ReportSummary => ({
  id,
  eventKind: 'gameCrash',
  occurredAtUnix: 1_700_000_000,
  exitCode: '0xC0000005',
  bytes: 2048,
  dumpBytes: 0,
  state,
  serverReportId: null,
  preview: {},
  ...extra,
});

describe('crash-report list rules', () => {
  it('opens the first unseen unsent report once, marking the whole list seen', () => {
    const list = [report('a', 'submitted'), report('b', 'pending'), report('c', 'draft')];
    const first = autoOpenAfterLoad(list, new Set());
    expect(first.open?.id).toBe('b');
    expect([...first.seen].sort()).toEqual(['a', 'b', 'c']);
    expect(autoOpenAfterLoad(list.filter((r) => r.id !== 'b'), first.seen).open).toBeNull();
    const later = autoOpenAfterLoad([...list, report('d', 'draft')], first.seen);
    expect(later.open?.id).toBe('d');
  });
  it('never opens a sent report by itself', () => {
    const result = autoOpenAfterLoad([report('a', 'submitted')], new Set());
    expect(result.open).toBeNull();
    expect(result.seen.size).toBe(0);
  });
  it('locks the comment outside "draft" and while working', () => {
    expect(commentEditable(report('a', 'draft'), false)).toBe(true);
    expect(commentEditable(report('a', 'draft'), true)).toBe(false);
    for (const state of ['pending', 'submitted', 'pendingDump']) expect(commentEditable(report('a', state), false)).toBe(false);
  });
  it('reads retry for pending or already numbered reports', () => {
    expect(sendIsRetry(report('a', 'pending'))).toBe(true);
    expect(sendIsRetry(report('a', 'pendingDump', { serverReportId: 'R-1' }))).toBe(true);
    expect(sendIsRetry(report('a', 'draft'))).toBe(false);
  });
  it.each([
    ['', true],
    ['a@b.c', true],
    ['player.one@mail.example.org', true],
    ['   ', false],
    [' a@b.c', false],
    ['a@b', false],
    ['a@@b.c', false],
    ['a@b.', false],
    ['@b.c', false],
  ])('contact %j valid: %s', (contact, ok) => {
    expect(isValidContact(contact)).toBe(ok);
  });
  it('labels kinds and states', () => {
    expect(['gameCrash', 'launcherPanic', 'launcherCrash', 'gameUnknown', 'other'].map(kindKey)).toEqual(['crash', 'panic', 'panic', 'uncertain', 'uncertain']);
    expect(['submitted', 'pending', 'draft', 'pendingDump'].map(stateKey)).toEqual(['submitted', 'pending', 'draft', 'draft']);
  });
  it('formats sizes in the interface language', () => {
    expect(formatReportSize(1_048_575, 'en')).toBe('1,024 KiB');
    expect(formatReportSize(1_572_864, 'en')).toBe('1.5 MiB');
    expect(formatReportSize(1_572_864, 'de')).toBe('1,5 MiB');
    expect(formatReportSize(512, 'en')).toBe('0.5 KiB');
  });
  it('puts an announced report first without a duplicate', () => {
    expect(putFirst([report('a', 'draft'), report('b', 'draft')], report('b', 'pending')).map((r) => `${r.id}:${r.state}`)).toEqual(['b:pending', 'a:draft']);
  });
});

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
