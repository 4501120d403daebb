import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  activeFilterCount,
  favoriteSet,
  fetchServerList,
  filterChoices,
  initialBrowserState,
  mergeServers,
  normalizeEntry,
  normalizeList,
  parseFavorites,
  parseHistory,
  pushHistory,
  toggleFavorite,
  visibleEntries,
  type BrowserState,
} from './serverList';
import type { ServerEntry } from './servers';

const base = { name: 'Whiterun', ip: '10.0.0.1', port: 7777 };

describe('list normalisation', () => {
  it.each([
    [{ ...base, port: '7777' }, 7777],
    [{ ...base, port: 0 }, undefined],
    [{ ...base, port: 65536 }, undefined],
    [{ ...base, port: 7777.5 }, undefined],
    [{ ...base, port: '' }, undefined],
    [{ ...base, port: null }, undefined],
    [{ ...base, name: '   ' }, undefined],
    [{ ...base, ip: ' ' }, undefined],
  ])('port of %j', (raw, port) => {
    expect(normalizeEntry(raw)?.port).toBe(port);
  });

  it.each([
    [{ current_players: 5, players: 9 }, 5],
    [{ players: 9 }, 9],
    [{}, 0],
    [{ current_players: null, players: 4 }, 4],
    [{ current_players: 'many' }, 0],
    [{ players: Infinity }, 0],
  ])('players of %j', (fields, players) => {
    expect(normalizeEntry({ ...base, ...fields })?.players).toBe(players);
  });

  it('fills fields from their fallback keys and defaults', () => {
    const e = normalizeEntry({
      name: '  Riverwood ',
      ip: ' play.test ',
      port: 7000,
      maxPlayers: 40,
      country_code: ' de ',
      gamemode: ' RP ',
      resource_url: 'http://files.test/',
      master: 'https://master.test',
      masterKey: 'k',
      offlineMode: true,
      runtimeSource: 'x',
      server_status: 'offline',
      description: `  ${'d'.repeat(2100)}`,
      discord_url: 'https://discord.test/x',
      banner_url: 'http://insecure.test/b.png',
      icon_url: 'https://cdn.test/i.png',
      website: 'javascript:alert(1)',
    })!;
    expect(e).toMatchObject({
      id: 'play.test:7000',
      name: 'Riverwood',
      ip: 'play.test',
      maxPlayers: 40,
      countryCode: 'DE',
      gamemode: 'RP',
      resourceUrl: 'http://files.test/',
      masterUrl: 'https://master.test',
      serverMasterKey: 'k',
      offline: true,
      runtimeSource: 'x',
      serverStatus: 'offline',
      discordUrl: 'https://discord.test/x',
      iconUrl: 'https://cdn.test/i.png',
    });
    expect(e.description).toHaveLength(2000);
    expect(e.bannerUrl).toBeUndefined();
    expect(e.website).toBeUndefined();
    const plain = normalizeEntry({ ...base, id: 17, maxPlayers: -3, server_status: 'ONLINE', country_code: 5 })!;
    expect(plain).toMatchObject({ id: '17', maxPlayers: 0, countryCode: '', gamemode: '', description: '' });
    expect(plain.serverStatus).toBeUndefined();
  });

  it.each([
    ['rp, pvp,,rp , economy', ['rp', 'pvp', 'economy']],
    [['a', 3, ' b ', 'a', '', null], ['a', 'b']],
    [['1', '2', '3', '4', '5', '6', '7', '8', '9'], ['1', '2', '3', '4', '5', '6', '7', '8']],
    [['x'.repeat(40)], ['x'.repeat(32)]],
    [42, []],
  ])('tags %j', (tags, expected) => {
    expect(normalizeEntry({ ...base, tags })?.tags).toEqual(expected);
  });

  it('refuses a document that is not an array and drops malformed entries', () => {
    expect(() => normalizeList({ servers: [] })).toThrow('Server list payload is not an array');
    expect(normalizeList([base, null, 'x', [], { ...base, port: 0 }])).toHaveLength(1);
  });

  it('never throws on random input', () => {
    let seed = 1;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const atoms = [null, true, 0, -1, 7777, 1e400, NaN, '', ' ', '7777', 'https://a.test', 'javascript:x', '[::1]', 'ÄÖÜ', {}, []];
    const pick = () => atoms[Math.floor(random() * atoms.length)];
    const keys = ['id', 'name', 'ip', 'port', 'players', 'current_players', 'max_players', 'tags', 'website', 'banner_url', 'country_code', 'description', '__proto__', 'server_status'];
    for (let i = 0; i < 3000; i++) {
      const raw: Record<string, unknown> = {};
      for (const k of keys) if (random() < 0.6) raw[k] = random() < 0.2 ? [pick(), pick()] : pick();
      const entry = normalizeEntry(raw);
      if (!entry) continue;
      expect(entry.name.trim()).not.toBe('');
      expect(Number.isInteger(entry.port) && entry.port >= 1 && entry.port <= 65535).toBe(true);
      expect(Number.isFinite(entry.players) && Number.isFinite(entry.maxPlayers)).toBe(true);
      for (const link of [entry.website, entry.discordUrl, entry.bannerUrl, entry.iconUrl]) {
        if (link !== undefined) expect(link).toMatch(/^https?:\/\//);
      }
    }
  });
});

const entry = (name: string, players: number, maxPlayers = 10, extra: Partial<ServerEntry> = {}): ServerEntry => ({
  id: name,
  name,
  ip: `${name.toLowerCase().replace(/\s/g, '')}.test`,
  port: 7777,
  players,
  maxPlayers,
  gamemode: '',
  countryCode: '',
  description: '',
  tags: [],
  ...extra,
});

function visible(state: Partial<BrowserState>, fetched: ServerEntry[], extra: { history?: ServerEntry[]; merged?: ServerEntry[]; favorites?: Set<string> } = {}) {
  return visibleEntries({
    state: { ...initialBrowserState, ...state },
    fetched,
    merged: extra.merged ?? fetched,
    history: extra.history ?? [],
    favoriteIds: extra.favorites ?? new Set(),
    locale: 'en',
  }).map((s) => s.name);
}

describe('browser filters and order', () => {
  const list = [entry('Riften', 7), entry('Solitude', 6), entry('Dawnstar', 0, 0), entry('Falkreath', 10), entry('Markarth', 2, 0)];

  it.each([
    [{ population: 'busy' as const }, ['Falkreath', 'Riften']],
    [{ population: 'empty' as const }, ['Dawnstar']],
    [{ population: 'active' as const }, ['Falkreath', 'Riften', 'Solitude', 'Markarth']],
    [{ hideFull: true }, ['Riften', 'Solitude', 'Markarth', 'Dawnstar']],
    [{ sort: 'players_asc' as const }, ['Dawnstar', 'Markarth', 'Solitude', 'Riften', 'Falkreath']],
    [{ sort: 'name_asc' as const }, ['Dawnstar', 'Falkreath', 'Markarth', 'Riften', 'Solitude']],
  ])('%j', (state, expected) => {
    expect(visible(state, list)).toEqual(expected);
  });

  it('finds entries holding every word and ranks the name before the players', () => {
    const servers = [
      entry('Whiterun Roleplay', 50, 100, { tags: ['economy'] }),
      entry('Whiterun', 1),
      entry('Old Whiterun', 80, 100, { description: 'Roleplay economy' }),
      entry('Riverwood', 90, 100, { gamemode: 'Roleplay' }),
    ];
    expect(visible({ query: '  WHITERUN ' }, servers)).toEqual(['Whiterun', 'Whiterun Roleplay', 'Old Whiterun']);
    expect(visible({ query: 'economy roleplay' }, servers)).toEqual(['Old Whiterun', 'Whiterun Roleplay']);
    expect(visible({ query: 'riverwood roleplay' }, servers)).toEqual(['Riverwood']);
  });

  it('filters by game mode and country', () => {
    const servers = [entry('A', 1, 10, { gamemode: 'RP', countryCode: 'DE' }), entry('B', 2, 10, { gamemode: 'PvP', countryCode: 'DE' })];
    expect(visible({ mode: 'RP' }, servers)).toEqual(['A']);
    expect(visible({ country: 'DE', mode: 'PvP' }, servers)).toEqual(['B']);
    expect(activeFilterCount({ ...initialBrowserState, mode: 'RP', hideFull: true })).toBe(2);
  });

  it('shows saved profiles in favourites and history, never in the all-servers tab', () => {
    const fetched = [entry('Listed', 3)];
    const profile = { name: 'Home server', ip: '192.0.2.5', port: 7000, resourceUrl: '', masterUrl: '', serverMasterKey: '', offline: false, profileId: 1, runtimeSource: '' };
    const merged = mergeServers(fetched, [profile]);
    expect(merged.map((s) => s.name)).toEqual(['Listed', 'Home server']);
    const favorites = favoriteSet(['192.0.2.5:7000'], merged);
    expect(visible({}, fetched, { merged, favorites })).toEqual(['Listed']);
    expect(visible({ tab: 'favorites' }, fetched, { merged, favorites })).toEqual(['Home server']);
    expect(visible({ tab: 'history' }, fetched, { merged, history: [merged[1], { ...fetched[0], players: 0 }] })).toEqual(['Listed', 'Home server']);
    expect(filterChoices([...merged, entry('X', 0, 0, { gamemode: ' rp ' }), entry('Y', 0, 0, { gamemode: 'Arena' })], 'en').modes).toEqual(['Arena', 'rp']);
  });

  it('merges duplicate keys: later fields win, first position stays', () => {
    const merged = mergeServers([entry('A', 1), entry('B', 2), { ...entry('A2', 5), ip: 'A.test ' }], []);
    expect(merged.map((s) => [s.name, s.players])).toEqual([['A2', 5], ['B', 2]]);
  });
});

describe('favourites', () => {
  const servers = [{ id: 'old-id', ip: 'Play.Test', port: 7777 }];
  it('reads only a list of texts', () => {
    expect(parseFavorites(null)).toEqual([]);
    expect(parseFavorites('{')).toEqual([]);
    expect(parseFavorites('{"a":1}')).toEqual([]);
    expect(parseFavorites('["a", 1, null, "b"]')).toEqual(['a', 'b']);
  });
  it('marks a server stored under its old id and removes id and key together', () => {
    expect(favoriteSet(['old-id'], servers)).toEqual(new Set(['old-id']));
    expect(toggleFavorite(['old-id', 'play.test:7777', 'other'], 'old-id', servers)).toEqual(['other']);
    expect(toggleFavorite([], 'old-id', servers)).toEqual(['play.test:7777']);
    expect(toggleFavorite([], 'unknown', servers)).toEqual(['unknown']);
  });
});

describe('history', () => {
  const h = (n: number): ServerEntry => entry(`S${n}`, 0, 0, { ip: `10.0.0.${n}` });
  it('keeps twelve, newest first, and moves a rejoined server to the front', () => {
    let history: ServerEntry[] = [];
    for (let i = 1; i <= 13; i++) history = pushHistory(history, h(i));
    expect(history).toHaveLength(12);
    expect(history[0].name).toBe('S13');
    expect(history.some((x) => x.name === 'S1')).toBe(false);
    history = pushHistory(history, { ...h(5), name: 'S5 again' });
    expect(history.map((x) => x.name).slice(0, 2)).toEqual(['S5 again', 'S13']);
    expect(history.filter((x) => x.ip === '10.0.0.5')).toHaveLength(1);
    expect(pushHistory([h(1)], { ...h(1), ip: '10.0.0.1 ' })).toHaveLength(2);
  });
  it('loads only well-formed entries, at most twelve', () => {
    const good = { name: 'a', ip: 'b', port: 1 };
    expect(parseHistory(JSON.stringify([good, { ...good, port: 0 }, { ...good, port: '1' }, { name: 1, ip: 'b', port: 1 }, null]))).toEqual([
      { ...good, id: 'b:1', players: 0, maxPlayers: 0 },
    ]);
    expect(parseHistory(JSON.stringify(Array(20).fill(good)))).toHaveLength(12);
    expect(parseHistory('{}')).toEqual([]);
    expect(parseHistory('nope')).toEqual([]);
  });
});

describe('stored entries field by field', () => {
  const good = { id: 'wr', name: 'Whiterun', ip: '127.0.0.1', port: 7777, players: 3, maxPlayers: 40 };
  // Each stored field as a hostile hand might leave it, and what the page gets instead.
  it.each([
    ['tags', 'economy, factions', ['economy', 'factions']],
    ['tags', { a: 1 }, []],
    ['tags', [1, ' rp ', null], ['rp']],
    ['gamemode', { mode: 'RP' }, undefined],
    ['gamemode', 5, undefined],
    ['countryCode', ['DE'], undefined],
    ['description', 7, undefined],
    ['id', 5, '127.0.0.1:7777'],
    ['id', '', '127.0.0.1:7777'],
    ['players', '12', 0],
    ['maxPlayers', -1, 0],
    ['website', 'javascript:alert(1)', undefined],
    ['discordUrl', 'https://discord.test/x', 'https://discord.test/x'],
    ['bannerUrl', 'http://insecure.test/b.png', undefined],
    ['iconUrl', {}, undefined],
    ['serverStatus', 'maybe', undefined],
    ['serverStatus', 'offline', 'offline'],
    ['offline', 'yes', undefined],
    ['profileId', '3', undefined],
    ['masterUrl', { url: 'x' }, undefined],
  ])('history %s = %j', (field, value, expected) => {
    const [loaded] = parseHistory(JSON.stringify([{ ...good, [field]: value }]));
    expect(loaded[field]).toEqual(expected);
    expect(loaded.name).toBe('Whiterun');
  });
});


describe('fetching the list', () => {
  afterEach(() => vi.unstubAllGlobals());
  it.each([
    ['<html>maintenance</html>', 'Server list payload is not an array'],
    ['', 'Server list payload is not an array'],
    ['{"servers":[]}', 'Server list payload is not an array'],
  ])('refuses the body %j', async (body, message) => {
    vi.stubGlobal('fetch', async () => new Response(body, { status: 200 }));
    await expect(fetchServerList()).rejects.toThrow(message);
  });
});
