import { afterEach, describe, expect, it } from 'vitest';
import { defaultPreferences, loadPreferences, parsePreferences, savePreferences } from './preferences';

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

  it.each([
    ['nope', { playerName: '', audioVolume: 15, updateChannel: 'beta' }],
    ['[]', { discordActivity: 'disabled' }],
    ['{"playerName":" Lydia ","audioVolume":150.4,"streamerMode":"true","muteOnFocusLoss":0}', { playerName: 'Lydia', audioVolume: 100, streamerMode: false, muteOnFocusLoss: true }],
    ['{"playerName":"a<b","audioVolume":"50","updateChannel":"latest","discordActivity":"hidden"}', { playerName: '', audioVolume: 15, updateChannel: 'latest', discordActivity: 'hidden' }],
  ])('%s', (text, expected) => {
    expect(parsePreferences(text)).toMatchObject(expected);
  });
});
