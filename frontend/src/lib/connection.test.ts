import { describe, expect, it } from 'vitest';
import { config } from '../config';
import { parsePreferences } from './preferences';
import {
  connectRequest,
  mergeStoredProfile,
  normalizeProfile,
  parseProfiles,
  withProfileRemoved,
  withProfileSaved,
} from './profiles';
import {
  downloadLine,
  exitCodeSuffix,
  gameOutcome,
  splashBarValue,
  splashFileLine,
  splashStep,
  splashTransfer,
  type PreparationProgress,
} from './progress';
import { serverKey } from './servers';
import { translateSteamError } from './steamErrors';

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

describe('preferences', () => {
  it.each([
    ['nope', { playerName: '', audioVolume: 15, updateChannel: 'beta' }],
    ['[]', { discordActivity: 'disabled' }],
    ['{"playerName":" Lydia ","audioVolume":150.4,"streamerMode":"true","muteOnFocusLoss":0}', { playerName: 'Lydia', audioVolume: 100, streamerMode: false, muteOnFocusLoss: true }],
    ['{"playerName":"a<b","audioVolume":"50","updateChannel":"latest","discordActivity":"hidden"}', { playerName: '', audioVolume: 15, updateChannel: 'latest', discordActivity: 'hidden' }],
  ])('%s', (text, expected) => {
    expect(parsePreferences(text)).toMatchObject(expected);
  });
});

describe('Steam error translation', () => {
  it.each([
    ['[STEAM_APP_MISMATCH]', 'en', 'Steam is using a different game App ID from the server. Restart Steam and reconnect. [STEAM_APP_MISMATCH]'],
    ['[STEAM_TICKET_INVALID] HTTP 401; Steam 5', 'de', 'Das Steam-Ticket ist ungültig. Bitte Steam online anmelden und erneut verbinden. [STEAM_TICKET_INVALID] HTTP 401; Steam 5'],
    ['[PLAYER_NAME_INVALID] HTTP 400', 'ru', 'Недопустимое имя игрока. В настройках укажите до 32 символов без управляющих символов и < >. [PLAYER_NAME_INVALID] HTTP 400'],
    ['[STEAM_APP_MISMATCH] please retry', 'en', '[STEAM_APP_MISMATCH] please retry'],
    ['[STEAM_UNKNOWN_CODE]', 'en', '[STEAM_UNKNOWN_CODE]'],
    ['[STEAM_KEY_MISSING] HTTP 40', 'en', '[STEAM_KEY_MISSING] HTTP 40'],
    ['[STEAM_KEY_MISSING] HTTP 500; Steam 12345678901', 'en', '[STEAM_KEY_MISSING] HTTP 500; Steam 12345678901'],
    ['[OTHER_CODE]', 'en', '[OTHER_CODE]'],
    ['prepare_server is not available yet', 'en', 'prepare_server is not available yet'],
  ] as const)('%s (%s)', (error, language, expected) => {
    expect(translateSteamError(error, language)).toBe(expected);
    expect(translateSteamError(new Error(error), language)).toBe(expected);
  });
});

const progress = (stage: string, extra: Partial<PreparationProgress> = {}): PreparationProgress => ({ operationId: 'x', stage, file: 'Data/Scripts/a.pex', completed: 0, total: 0, ...extra });

describe('splash step and numbers', () => {
  it.each([
    [false, '', undefined, 4],
    [true, '', undefined, 0],
    [true, '', progress('manifest'), 0],
    [true, '', progress('steam'), 1],
    [true, '', progress('downloading'), 1],
    [true, '', progress('runtime'), 1],
    [true, '', progress('installing'), 2],
    [true, '', progress('ready'), 3],
    [false, 'boom', progress('downloading'), 1],
    [false, 'boom', undefined, 0],
  ])('busy %s, failure %j, %j gives step %d', (busy, failure, p, step) => {
    expect(splashStep(busy, failure, p)).toBe(step);
  });

  it('shows the file, the wait text, the failure or the status', () => {
    const line = (busy: boolean, failure: string, p?: PreparationProgress) =>
      splashFileLine({ busy, failure, status: 'done', progress: p, waiting: 'wait', activating: 'activating', starting: 'starting' });
    expect(line(true, '', progress('verifying', { file: 'Data\\Meshes\\x.nif' }))).toBe('x.nif');
    expect(line(true, '', progress('verifying', { file: '' }))).toBe('wait');
    expect(line(true, '', progress('manifest'))).toBe('wait');
    // Activation and start name no file: the line says what they do.
    expect(line(true, '', progress('installing', { file: 'Data\\ModA.esp' }))).toBe('activating');
    expect(line(true, '', progress('ready'))).toBe('starting');
    expect(line(false, 'broken', progress('ready'))).toBe('broken');
    expect(line(true, '')).toBe('wait');
    expect(line(false, 'broken', progress('downloading'))).toBe('broken');
    expect(line(false, '')).toBe('done');
  });

  it('computes the bar and the transfer line', () => {
    expect(splashBarValue(false, '', undefined)).toBe(100);
    expect(splashBarValue(true, '', progress('downloading', { total: 0 }))).toBeUndefined();
    expect(splashBarValue(true, '', progress('downloading', { completed: 1, total: 3 }))).toBe(33);
    expect(splashBarValue(true, '', progress('downloading', { completed: 5, total: 3 }))).toBe(100);
    expect(splashBarValue(false, 'x', progress('downloading', { completed: 2, total: 4 }))).toBe(50);
    const p = progress('downloading', { completed: 1572864, total: 10485760 });
    expect(splashTransfer(p, 'en')).toBe('1.5 / 10 MiB');
    expect(splashTransfer(p, 'de')).toBe('1,5 / 10 MiB');
    expect(downloadLine(p)).toBe('15% · 1.5 / 10.0 MiB');
    expect(downloadLine(progress('verifying', { completed: 1, total: 2 }))).toBeUndefined();
    expect(downloadLine(progress('downloading'))).toBeUndefined();
  });
});

describe('game outcome after a join', () => {
  it.each([
    [{ phase: 'exited', exitCode: 0 }, { kind: 'exited' }],
    [{ phase: 'exitedEarly', exitCode: 3221225477, diagnosticsPath: '/l' }, { kind: 'failure', textKey: 'gameExitedWithError', code: 3221225477, path: '/l' }],
    [{ phase: 'exited' }, { kind: 'failure', textKey: 'gameExitedUnknown', path: '' }],
    [{ phase: 'exited', exitCode: -1 }, { kind: 'failure', textKey: 'gameExitedUnknown', path: '' }],
    [{ phase: 'checkFailed', exitCode: 2 }, { kind: 'failure', textKey: 'gameCheckFailed', code: 2, path: '' }],
    [{ phase: 'launchFailed' }, { kind: 'failure', textKey: 'gameNotStarted', path: '' }],
    [{ phase: 'running', exitCode: 1 }, undefined],
  ])('%j', (status, outcome) => {
    expect(gameOutcome(status)).toEqual(outcome);
  });
  it('writes the exit code as eight upper-case hex digits', () => {
    expect(exitCodeSuffix(3221225477, 'Windows exit code')).toBe(' (Windows exit code: 0xC0000005)');
    expect(exitCodeSuffix(1, 'x')).toBe(' (x: 0x00000001)');
  });
});
