import { describe, expect, it } from 'vitest';
import {
  compareSemver,
  fetchVersionMetadata,
  findLatestRelease,
  parseSemver,
  ReleaseCheckScheduler,
  safeDownloadUrl,
  versionDocumentUrl,
} from './release';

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

describe('version metadata', () => {
  const answer = (status: number, body: unknown) => (async () => new Response(JSON.stringify(body), { status })) as unknown as typeof fetch;
  it('reads the notes of the language, else English, at most five texts', async () => {
    const doc = {
      version: '0.3.0',
      changelog: { en: ['a', 2, 'b', 'c', 'd', 'e', 'f'], de: ['eins'] },
    };
    expect(await fetchVersionMetadata('x', 'de', answer(200, doc))).toEqual({
      version: '0.3.0',
      releaseDate: '-',
      channel: 'stable',
      downloadUrl: '',
      changelogUrl: '',
      notes: ['eins'],
    });
    expect((await fetchVersionMetadata('x', 'ru', answer(200, doc))).notes).toEqual(['a', 'b', 'c', 'd', 'e']);
  });
  it('fails with the status or the channel text', async () => {
    await expect(fetchVersionMetadata('x', 'en', answer(404, {}))).rejects.toThrow('Version metadata endpoint responded with 404');
    await expect(fetchVersionMetadata('x', 'ru', answer(200, { available: false }))).rejects.toThrow('В этом канале ещё не опубликована версия.');
  });
});
