import { describe, expect, it } from 'vitest';
import { config } from '../config';
import {
  connectRequest,
  mergeStoredProfile,
  normalizeProfile,
  parseProfiles,
  withProfileRemoved,
  withProfileSaved,
} from './profiles';
import { serverKey } from './servers';

describe('profile normalisation', () => {
  it('applies the defaults and drops list-only status fields', () => {
    expect(normalizeProfile({ name: 'n', ip: 'h', port: 1, serverStatus: 'offline', lastHeartbeat: 5, gamemode: 'RP' })).toEqual({
      name: 'n',
      ip: 'h',
      port: 1,
      gamemode: 'RP',
      resourceUrl: '',
      masterUrl: config.apiHost,
      serverMasterKey: '',
      offline: false,
      profileId: 1,
      runtimeSource: '',
    });
  });
  it.each([
    [{ masterUrl: '' }, { masterUrl: '' }],
    [{ masterUrl: null }, { masterUrl: config.apiHost }],
    [{ profileId: 0 }, { profileId: 1 }],
    [{ profileId: 9 }, { profileId: 9 }],
    [{ offline: null }, { offline: false }],
    [{ offline: true }, { offline: true }],
    [{ resourceUrl: null, serverMasterKey: '', runtimeSource: undefined }, { resourceUrl: '', serverMasterKey: '', runtimeSource: '' }],
  ])('%j', (fields, expected) => {
    expect(normalizeProfile({ name: 'n', ip: 'h', port: 1, ...fields })).toMatchObject(expected);
  });
  it('loads only well-formed profiles', () => {
    const good = { name: 'n', ip: 'h', port: 7777 };
    expect(parseProfiles(null)).toEqual([]);
    expect(parseProfiles('{"a":1}')).toEqual([]);
    expect(parseProfiles('[')).toEqual([]);
    expect(parseProfiles(JSON.stringify([good, { ...good, port: 0 }, { ...good, port: 1.5 }, { ...good, ip: 5 }, 'x']))).toHaveLength(1);
  });
  it('saves by key at the end and removes every spelling of a key', () => {
    const a = normalizeProfile({ name: 'a', ip: '[2001:db8::1]', port: 7 });
    const b = normalizeProfile({ name: 'b', ip: 'b.test', port: 7 });
    const a2 = normalizeProfile({ name: 'a2', ip: '2001:DB8::1 ', port: 7 });
    expect(withProfileSaved([a, b], a2).map((p) => p.name)).toEqual(['b', 'a2']);
    expect(withProfileRemoved([a, b], serverKey({ ip: '2001:db8::1', port: 7 })).map((p) => p.name)).toEqual(['b']);
  });
  it('overlays a saved profile with the server fields that are present', () => {
    const saved = [normalizeProfile({ name: 'mine', ip: 'h.test', port: 7, runtimeSource: 'C:/client', offline: true })];
    const merged = mergeStoredProfile({ name: 'Listed', ip: 'H.test', port: 7, offline: undefined, masterUrl: null }, saved);
    expect(merged).toMatchObject({ name: 'Listed', runtimeSource: 'C:/client', offline: true, masterUrl: config.apiHost });
  });
  it('builds the request with the folder, a fresh id and the player name', () => {
    const p = normalizeProfile({ name: 'n', ip: ' h ', port: 7 });
    expect(connectRequest(p, '  ', ' ', 'id-1')).toMatchObject({ ip: ' h ', skyrimDir: null, playerName: null, operationId: 'id-1' });
    expect(connectRequest(p, ' /games/skyrim ', ' Lydia ', 'id-2')).toMatchObject({ skyrimDir: '/games/skyrim', playerName: 'Lydia' });
  });
});

describe('stored profiles field by field', () => {
  it('turns a bad field into its default in a saved profile', () => {
    const [profile] = parseProfiles(
      JSON.stringify([{ name: 'n', ip: 'h', port: 7, masterUrl: {}, offline: 'yes', profileId: 'x', resourceUrl: 5, runtimeSource: [], tags: 'rp' }]),
    );
    expect(profile).toEqual({
      name: 'n',
      ip: 'h',
      port: 7,
      masterUrl: config.apiHost,
      offline: false,
      profileId: 1,
      resourceUrl: '',
      serverMasterKey: '',
      runtimeSource: '',
      tags: ['rp'],
    });
  });

  it('keeps fields it does not use and adds none to a profile', () => {
    const [profile] = parseProfiles(JSON.stringify([{ name: 'n', ip: 'h', port: 7, note: { any: 1 } }]));
    expect(profile.note).toEqual({ any: 1 });
    expect('id' in profile || 'players' in profile).toBe(false);
  });
});
