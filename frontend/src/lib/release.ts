// Release check: which official launcher release is newest, and where to download it safely.

import { config } from '../config';
import type { Language } from './language';

export interface ReleaseInfo {
  version: string;
  downloadUrl: string;
  releaseUrl: string;
}

export interface UpdateState {
  checking: boolean;
  release: ReleaseInfo | null;
  error: boolean;
  checked: boolean;
}

export const initialUpdateState: UpdateState = { checking: true, release: null, error: false, checked: false };

export interface Semver {
  major: bigint;
  minor: bigint;
  patch: bigint;
  prerelease: string[];
}

const numeric = '(0|[1-9]\\d*)';
const identifier = '(?:0|[1-9]\\d*|\\d*[A-Za-z-][0-9A-Za-z-]*)';
const semverPattern = new RegExp(
  `^v?${numeric}\\.${numeric}\\.${numeric}(?:-(${identifier}(?:\\.${identifier})*))?(?:\\+[0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*)?$`,
);

export function parseSemver(text: unknown): Semver | null {
  if (typeof text !== 'string') return null;
  const m = semverPattern.exec(text);
  if (!m) return null;
  return {
    major: BigInt(m[1]),
    minor: BigInt(m[2]),
    patch: BigInt(m[3]),
    prerelease: m[4] === undefined ? [] : m[4].split('.'),
  };
}

const isNumeric = (id: string) => /^\d+$/.test(id);
const sign = (a: bigint, b: bigint) => (a > b ? 1 : a < b ? -1 : 0);

export function compareSemver(a: unknown, b: unknown): 1 | -1 | 0 | null {
  const x = parseSemver(a);
  const y = parseSemver(b);
  if (!x || !y) return null;
  for (const [p, q] of [
    [x.major, y.major],
    [x.minor, y.minor],
    [x.patch, y.patch],
  ] as const) {
    const s = sign(p, q);
    if (s !== 0) return s;
  }
  if (x.prerelease.length === 0 || y.prerelease.length === 0) {
    return x.prerelease.length === y.prerelease.length ? 0 : x.prerelease.length === 0 ? 1 : -1;
  }
  const n = Math.min(x.prerelease.length, y.prerelease.length);
  for (let i = 0; i < n; ++i) {
    const p = x.prerelease[i];
    const q = y.prerelease[i];
    if (p === q) continue;
    const pn = isNumeric(p);
    const qn = isNumeric(q);
    if (pn && qn) return sign(BigInt(p), BigInt(q)) as 1 | -1 | 0;
    if (pn !== qn) return pn ? -1 : 1;
    return p < q ? -1 : 1;
  }
  return sign(BigInt(x.prerelease.length), BigInt(y.prerelease.length));
}

export const isNewerThanInstalled = (version: string | undefined) =>
  version !== undefined && compareSemver(version, config.version) === 1;

function hostOf(address: string): string {
  try {
    return new URL(address).host.toLowerCase();
  } catch {
    return '';
  }
}

// Only https addresses on the repository's release pages or the update host's downloads. The
// port and credentials are read from the address as written: the parser drops a default port.
export function safeDownloadUrl(value: unknown): string {
  if (typeof value !== 'string') return '';
  const authority = /^https:\/\/([^/?#\\]*)/i.exec(value);
  if (!authority || authority[1].includes('@') || authority[1].includes(':')) return '';
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return '';
  }
  if (url.protocol !== 'https:' || url.username !== '' || url.password !== '' || url.port !== '') return '';
  const host = url.host.toLowerCase();
  const web = hostOf(config.githubWebHost);
  const update = hostOf(config.updateHost);
  const ok =
    (web !== '' && host === web && url.pathname.startsWith(`/${config.repository}/releases/`)) ||
    (update !== '' && host === update && url.pathname.startsWith('/downloads/'));
  return ok ? url.href : '';
}

export const releaseUnavailable = 'releaseUnavailable';

type Fetcher = typeof fetch;

export async function fetchReleaseJson(address: string, fetcher: Fetcher = fetch): Promise<Record<string, unknown>> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), 10_000);
  try {
    const response = await fetcher(address, { cache: 'no-store', signal: abort.signal });
    if (response.status < 200 || response.status > 299) throw new Error(releaseUnavailable);
    const value: unknown = await response.json();
    if (typeof value !== 'object' || value === null || Array.isArray(value)) throw new Error(releaseUnavailable);
    return value as Record<string, unknown>;
  } catch {
    throw new Error(releaseUnavailable);
  } finally {
    clearTimeout(timer);
  }
}

const stableVersion = (v: unknown): v is string => {
  const s = parseSemver(v);
  return s !== null && s.prerelease.length === 0;
};

export function githubCandidate(doc: Record<string, unknown>): ReleaseInfo | null {
  if (doc.draft !== false || doc.prerelease !== false || !stableVersion(doc.tag_name)) return null;
  const assets = Array.isArray(doc.assets) ? doc.assets : [];
  const asset = assets.find((a: unknown) => {
    if (typeof a !== 'object' || a === null) return false;
    const r = a as Record<string, unknown>;
    return typeof r.name === 'string' && r.name.toLowerCase().endsWith('.exe') && safeDownloadUrl(r.browser_download_url) !== '';
  }) as Record<string, unknown> | undefined;
  if (!asset) return null;
  return {
    version: doc.tag_name.replace(/^v/, ''),
    downloadUrl: safeDownloadUrl(asset.browser_download_url),
    releaseUrl: safeDownloadUrl(doc.html_url),
  };
}

export function channelCandidate(doc: Record<string, unknown>): ReleaseInfo | null {
  if (doc.available !== true || doc.channel !== 'release' || !stableVersion(doc.version)) return null;
  const downloadUrl = safeDownloadUrl(doc.downloadUrl);
  if (downloadUrl === '') return null;
  return { version: doc.version, downloadUrl, releaseUrl: `${config.githubWebHost}/${config.repository}/releases` };
}

export const githubLatestUrl = () => `${config.githubApiHost}/repos/${config.repository}/releases/latest`;
export const releaseChannelUrl = () => `${config.updateHost}/channels/release.json`;

export async function findLatestRelease(fetcher: Fetcher = fetch): Promise<ReleaseInfo | null> {
  const [github, channel] = await Promise.allSettled([
    fetchReleaseJson(githubLatestUrl(), fetcher),
    fetchReleaseJson(releaseChannelUrl(), fetcher),
  ]);
  if (github.status === 'rejected' && channel.status === 'rejected') throw new Error(releaseUnavailable);
  const candidates = [
    github.status === 'fulfilled' ? githubCandidate(github.value) : null,
    channel.status === 'fulfilled' ? channelCandidate(channel.value) : null,
  ].filter((c): c is ReleaseInfo => c !== null);
  // A stable sort keeps GitHub's candidate first among equal or incomparable versions.
  candidates.sort((a, b) => -(compareSemver(a.version, b.version) ?? 0));
  return candidates[0] ?? null;
}

// When the release check runs: at start, on every 30-minute tick while visible, and on focus or
// visibility when more than a minute has passed since the last check ended.
export const checkIntervalMs = 30 * 60_000;
export const refocusAfterMs = 60_000;

export class ReleaseCheckScheduler {
  private running = false;
  private lastEnded: number | null = null;

  constructor(
    private readonly run: () => Promise<void>,
    private readonly now: () => number,
  ) {}

  get busy(): boolean {
    return this.running;
  }

  check(): void {
    if (this.running) return;
    this.running = true;
    this.run().finally(() => {
      this.running = false;
      this.lastEnded = this.now();
    });
  }

  tick(visible: boolean): void {
    if (visible) this.check();
  }

  returned(): void {
    if (this.lastEnded !== null && this.now() - this.lastEnded > refocusAfterMs) this.check();
  }
}

// The home release panel's document.

export interface VersionMetadata {
  version: string;
  releaseDate: string;
  channel: string;
  downloadUrl: string;
  changelogUrl: string;
  notes: string[];
}

export const noVersionInChannel: Record<Language, string> = {
  en: 'No version has been published in this channel yet.',
  de: 'In diesem Kanal ist noch keine Version veröffentlicht.',
  ru: 'В этом канале ещё не опубликована версия.',
};

export function versionDocumentUrl(channel: 'release' | 'beta' | 'latest'): string {
  const beta = `${config.updateHost}/version.json`;
  if (channel === 'beta') return beta;
  return `${beta.slice(0, beta.lastIndexOf('/') + 1)}channels/${channel}.json`;
}

const textOr = (value: unknown, fallback: string) => {
  if (value === undefined || value === null) return fallback;
  const s = String(value);
  return s === '' ? fallback : s;
};

export function parseVersionMetadata(doc: Record<string, unknown>, language: Language): VersionMetadata {
  const changelog = typeof doc.changelog === 'object' && doc.changelog !== null ? (doc.changelog as Record<string, unknown>) : {};
  const list = Array.isArray(changelog[language]) ? changelog[language] : Array.isArray(changelog.en) ? changelog.en : [];
  return {
    version: textOr(doc.version, '0.0.0'),
    releaseDate: textOr(doc.releaseDate, '-'),
    channel: textOr(doc.channel, 'stable'),
    downloadUrl: doc.downloadUrl === undefined || doc.downloadUrl === null ? '' : String(doc.downloadUrl),
    changelogUrl: doc.changelogUrl === undefined || doc.changelogUrl === null ? '' : String(doc.changelogUrl),
    notes: (list as unknown[]).filter((n): n is string => typeof n === 'string').slice(0, 5),
  };
}

export async function fetchVersionMetadata(address: string, language: Language, fetcher: Fetcher = fetch): Promise<VersionMetadata> {
  const response = await fetcher(address, { cache: 'no-store' });
  if (response.status < 200 || response.status > 299) {
    throw new Error(`Version metadata endpoint responded with ${response.status}`);
  }
  const value: unknown = await response.json();
  const doc = typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  if (doc.available === false) throw new Error(noVersionInChannel[language]);
  return parseVersionMetadata(doc, language);
}
