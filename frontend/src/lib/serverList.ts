// The public server list: normalisation of its entries, the merged list with saved profiles,
// favourites, history and the browser's filtering and ordering.

import { config } from '../config';
import { safeLinkUrl } from './sanitize';
import { foldedNameScore, foldSearch, serverKey, withListDefaults, type ServerEntry } from './servers';
import { keys, readKey, removeKey, writeKey } from './storage';

type Raw = Record<string, unknown>;

function firstPresent(raw: Raw, names: readonly string[]): unknown {
  for (const name of names) {
    const v = raw[name];
    if (v !== undefined && v !== null) return v;
  }
  return undefined;
}

function cutUnits(text: string, units: number): string {
  return text.length > units ? text.slice(0, units) : text;
}

function normalizeTags(value: unknown): string[] {
  const pieces = Array.isArray(value) ? value : typeof value === 'string' ? value.split(',') : [];
  const out: string[] = [];
  for (const piece of pieces) {
    if (typeof piece !== 'string') continue;
    const tag = cutUnits(piece.trim(), 32);
    if (tag === '' || out.includes(tag)) continue;
    out.push(tag);
    if (out.length === 8) break;
  }
  return out;
}

export function normalizeEntry(value: unknown): ServerEntry | undefined {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined;
  const raw = value as Raw;
  const text = (v: unknown) => (v === undefined || v === null ? '' : String(v));
  const name = text(raw.name).trim();
  const ip = text(raw.ip).trim();
  const port = Number(raw.port ?? NaN);
  if (name === '' || ip === '' || !Number.isInteger(port) || port < 1 || port > 65535) {
    return undefined;
  }
  const playersRaw = Number(firstPresent(raw, ['current_players', 'players']) ?? 0);
  const maxRaw = Number(firstPresent(raw, ['max_players', 'maxPlayers']) ?? 0);
  const entry: ServerEntry = {
    id: raw.id !== undefined && raw.id !== null ? String(raw.id) : `${ip}:${port}`,
    name,
    ip,
    port,
    players: Number.isFinite(playersRaw) ? playersRaw : 0,
    maxPlayers: Number.isFinite(maxRaw) && maxRaw > 0 ? maxRaw : 0,
    gamemode: typeof raw.gamemode === 'string' ? raw.gamemode.trim() : '',
    countryCode: typeof raw.country_code === 'string' ? raw.country_code.trim().toUpperCase() : '',
    resourceUrl: firstPresent(raw, ['resourceUrl', 'resource_url']),
    masterUrl: firstPresent(raw, ['masterUrl', 'master']),
    serverMasterKey: firstPresent(raw, ['masterKey']),
    offline: firstPresent(raw, ['offlineMode']),
    runtimeSource: firstPresent(raw, ['runtimeSource']),
    description: typeof raw.description === 'string' ? cutUnits(raw.description.trim(), 2000) : '',
    tags: normalizeTags(raw.tags),
    website: safeLinkUrl(firstPresent(raw, ['website'])),
    discordUrl: safeLinkUrl(firstPresent(raw, ['discordUrl', 'discord_url'])),
    bannerUrl: safeLinkUrl(firstPresent(raw, ['bannerUrl', 'banner_url']), true),
    iconUrl: safeLinkUrl(firstPresent(raw, ['iconUrl', 'icon_url']), true),
  };
  if (raw.server_status === 'online' || raw.server_status === 'offline') {
    entry.serverStatus = raw.server_status;
  }
  for (const k of Object.keys(entry) as (keyof ServerEntry)[]) {
    if (entry[k] === undefined) delete entry[k];
  }
  return entry;
}

export function normalizeList(document: unknown): ServerEntry[] {
  if (!Array.isArray(document)) throw new Error('Server list payload is not an array');
  const out: ServerEntry[] = [];
  for (const item of document) {
    const entry = normalizeEntry(item);
    if (entry) out.push(entry);
  }
  return out;
}

const listTimeoutMs = 15_000;

export async function fetchServerList(): Promise<ServerEntry[]> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(new Error('Server list request timed out')), listTimeoutMs);
  let response: Response;
  try {
    response = await fetch(`${config.apiHost}/list.php`, {
      signal: abort.signal,
      cache: 'no-store',
      referrerPolicy: 'no-referrer',
    });
  } finally {
    clearTimeout(timer);
  }
  if (response.status < 200 || response.status > 299) {
    throw new Error(`Server list endpoint responded with ${response.status}`);
  }
  let document: unknown;
  try {
    document = await response.json();
  } catch {
    // A body that is not JSON is no list either; the engine's own parse message says nothing.
    document = undefined;
  }
  return normalizeList(document);
}

// Fetched entries by key (a later duplicate's fields win, the first position stays), then the
// saved profiles that the list does not hold.
export function mergeServers<P extends { ip: string; port: number }>(
  fetched: readonly ServerEntry[],
  profiles: readonly P[],
): ServerEntry[] {
  const byKey = new Map<string, ServerEntry>();
  for (const entry of fetched) {
    const key = serverKey(entry);
    const old = byKey.get(key);
    byKey.set(key, old ? { ...old, ...entry } : entry);
  }
  const merged = [...byKey.values()];
  for (const profile of profiles) {
    const key = serverKey(profile);
    if (byKey.has(key)) continue;
    byKey.set(key, withListDefaults(profile) as unknown as ServerEntry);
    merged.push(byKey.get(key)!);
  }
  return merged;
}

// Favourites -------------------------------------------------------------------------------

export function parseFavorites(text: string | null): string[] {
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

export const loadFavorites = () => parseFavorites(readKey(keys.favorites));
export const storeFavorites = (list: readonly string[]) =>
  writeKey(keys.favorites, JSON.stringify(list));

type Keyed = { id: string; ip: string; port: number };

export function favoriteSet(favorites: readonly string[], servers: readonly Keyed[]): Set<string> {
  const wanted = new Set(favorites);
  const out = new Set<string>();
  for (const s of servers) if (wanted.has(s.id) || wanted.has(serverKey(s))) out.add(s.id);
  return out;
}

export function toggleFavorite(
  favorites: readonly string[],
  id: string,
  servers: readonly Keyed[],
): string[] {
  const found = servers.find((s) => s.id === id);
  const key = found ? serverKey(found) : id;
  if (favorites.includes(id) || favorites.includes(key)) {
    return favorites.filter((f) => f !== id && f !== key);
  }
  return [...favorites, key];
}

// History ----------------------------------------------------------------------------------

export const historyLimit = 12;

const isPort = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 1 && v <= 65535;
const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;

// A server record read back from web storage (history entries, saved profiles) in the shapes the
// page renders: a field that does not fit is dropped or defaulted, so one bad record cannot take
// the page down; nothing is added that was not there. Undefined when the name, ip or port do not
// fit.
export function normalizeStoredServer(value: unknown): ServerEntry | undefined {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined;
  const raw = value as Raw;
  if (typeof raw.name !== 'string' || typeof raw.ip !== 'string' || !isPort(raw.port)) return undefined;
  const out: Raw = { ...raw };
  if (typeof raw.id !== 'string') delete out.id;
  if (!isCount(raw.players)) delete out.players;
  if (!isCount(raw.maxPlayers)) delete out.maxPlayers;
  const texts = ['gamemode', 'countryCode', 'description', 'resourceUrl', 'masterUrl', 'serverMasterKey', 'runtimeSource'];
  for (const k of texts) if (typeof out[k] !== 'string') delete out[k];
  if ('tags' in raw) out.tags = normalizeTags(raw.tags);
  for (const [k, httpsOnly] of [['website', false], ['discordUrl', false], ['bannerUrl', true], ['iconUrl', true]] as const) {
    const url = safeLinkUrl(raw[k], httpsOnly);
    if (url) out[k] = url;
    else delete out[k];
  }
  if (raw.serverStatus !== 'online' && raw.serverStatus !== 'offline') delete out.serverStatus;
  if (typeof raw.offline !== 'boolean') delete out.offline;
  if (!(typeof raw.profileId === 'number' && Number.isInteger(raw.profileId))) delete out.profileId;
  return out as ServerEntry;
}

export function parseHistory(text: string | null): ServerEntry[] {
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  const out: ServerEntry[] = [];
  for (const item of value) {
    if (out.length === historyLimit) break;
    const entry = normalizeStoredServer(item);
    if (entry) out.push(withListDefaults(entry));
  }
  return out;
}

export const loadHistory = () => parseHistory(readKey(keys.history));

// The joined server goes to the front; older entries with the same ip text and port leave.
export function pushHistory(history: readonly ServerEntry[], entry: ServerEntry): ServerEntry[] {
  const rest = history.filter((h) => h.ip !== entry.ip || h.port !== entry.port);
  return [entry, ...rest].slice(0, historyLimit);
}

export const storeHistory = (history: readonly ServerEntry[]) =>
  writeKey(keys.history, JSON.stringify(history));
export const clearStoredHistory = () => removeKey(keys.history);

// Browser ----------------------------------------------------------------------------------

export type Tab = 'servers' | 'favorites' | 'history';
export type SortOrder = 'players_desc' | 'players_asc' | 'name_asc';
export type Population = 'all' | 'empty' | 'active' | 'busy';

export interface BrowserState {
  tab: Tab;
  query: string;
  sort: SortOrder;
  mode: string;
  country: string;
  population: Population;
  hideFull: boolean;
  filtersOpen: boolean;
}

export const initialBrowserState: BrowserState = {
  tab: 'servers',
  query: '',
  sort: 'players_desc',
  mode: 'all',
  country: 'all',
  population: 'all',
  hideFull: false,
  filtersOpen: false,
};

export function activeFilterCount(state: BrowserState): number {
  return (
    (state.mode !== 'all' ? 1 : 0) +
    (state.country !== 'all' ? 1 : 0) +
    (state.population !== 'all' ? 1 : 0) +
    (state.hideFull ? 1 : 0)
  );
}

export interface VisibleInputs {
  state: BrowserState;
  fetched: readonly ServerEntry[];
  merged: readonly ServerEntry[];
  history: readonly ServerEntry[];
  favoriteIds: ReadonlySet<string>;
  locale: string;
}

// Each entry's folded search text and name, worked out once: a list of thousands is searched
// again at every keystroke.
const foldedEntries = new WeakMap<ServerEntry, { text: string; name: string }>();
function folded(s: ServerEntry) {
  let found = foldedEntries.get(s);
  if (!found) {
    const text = foldSearch([s.name, s.ip, s.port, s.gamemode ?? '', s.countryCode ?? '', s.description ?? '', ...(s.tags ?? [])].join(' '));
    found = { text, name: foldSearch(s.name) };
    foldedEntries.set(s, found);
  }
  return found;
}

export function visibleEntries(inputs: VisibleInputs): ServerEntry[] {
  const { state, fetched, merged, history, favoriteIds } = inputs;
  const foldedQuery = foldSearch(state.query.trim());
  const tokens = foldedQuery.split(/\s+/).filter((t) => t !== '');
  let source: readonly ServerEntry[];
  if (state.tab === 'favorites') {
    source = merged.filter((s) => favoriteIds.has(s.id));
  } else if (state.tab === 'history') {
    const byKey = new Map(merged.map((s) => [serverKey(s), s]));
    source = history.map((h) => byKey.get(serverKey(h)) ?? h);
  } else {
    source = fetched;
  }
  const filtered = source.filter((s) => {
    if (state.mode !== 'all' && (s.gamemode ?? '') !== state.mode) return false;
    if (state.country !== 'all' && s.countryCode !== state.country) return false;
    if (state.population === 'empty' && s.players !== 0) return false;
    if (state.population === 'active' && !(s.players > 0)) return false;
    if (state.population === 'busy' && !(s.maxPlayers > 0 && s.players / s.maxPlayers >= 0.7)) {
      return false;
    }
    if (state.hideFull && s.maxPlayers > 0 && s.players >= s.maxPlayers) return false;
    if (tokens.length > 0) {
      const haystack = folded(s).text;
      if (!tokens.every((t) => haystack.includes(t))) return false;
    }
    return true;
  });
  const collator = state.sort === 'name_asc' ? new Intl.Collator(inputs.locale) : undefined;
  const bySort = (a: ServerEntry, b: ServerEntry) => {
    if (state.sort === 'players_asc') return a.players - b.players;
    if (collator) return collator.compare(a.name, b.name);
    return b.players - a.players;
  };
  const scored = filtered.map((s) => ({ s, score: foldedQuery !== '' ? foldedNameScore(folded(s).name, foldedQuery) : 0 }));
  scored.sort((a, b) => b.score - a.score || bySort(a.s, b.s));
  return scored.map((x) => x.s);
}

export function filterChoices(merged: readonly ServerEntry[], locale: string) {
  let collator: Intl.Collator | undefined;
  const distinct = (values: (string | undefined)[]) => {
    const found = [...new Set(values.map((v) => (typeof v === 'string' ? v.trim() : '')).filter((v) => v !== ''))];
    if (found.length < 2) return found;
    collator ??= new Intl.Collator(locale);
    return found.sort(collator.compare);
  };
  return {
    modes: distinct(merged.map((s) => s.gamemode)),
    countries: distinct(merged.map((s) => s.countryCode)),
  };
}
