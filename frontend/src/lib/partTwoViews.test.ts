import { describe, expect, it } from 'vitest';
import { presenceText } from '../components/SettingsDrawer';
import { settingsTexts } from '../i18n/settings';
import { menuAudioTarget } from '../menuAudio';
import { fetchVersionMetadata } from './release';

describe('presence status line', () => {
  const t = settingsTexts.en;
  it.each([
    [{ state: 'connected', discordUser: 'lydia' }, false, 'enabled', 'Discord connected · \u2068lydia\u2069'],
    [{ state: 'connected', discordUser: 'ꙮ\u202e' }, false, 'enabled', 'Discord connected · \u2068ꙮ\u202e\u2069'],
    [{ state: 'connected', discordUser: 'lydia' }, true, 'enabled', 'Discord connected'],
    [{ state: 'connected', discordUser: 'lydia' }, false, 'disabled', 'Discord connected'],
    [{ state: 'connecting', discordUser: null }, false, 'hidden', 'Connecting to Discord …'],
    [{ state: 'notConfigured' }, false, 'enabled', 'Discord application missing'],
    [{ state: 'disabled' }, false, 'disabled', 'Disabled'],
    [{ state: 'somethingNew' }, false, 'enabled', 'Discord not connected'],
  ] as const)('%j, streamer %s, activity %s', (presence, streamer, activity, expected) => {
    expect(presenceText(presence, streamer, activity, t)).toBe(expected);
  });
});

describe('menu audio level', () => {
  const idle = { menuAudio: true, audioVolume: 50, muteOnFocusLoss: true, suspended: false, visible: true, focused: true, idleFor: 25_000 };
  it.each([
    [{}, 0.11],
    [{ idleFor: 24_999 }, 0],
    [{ menuAudio: false }, 0],
    [{ suspended: true }, 0],
    [{ visible: false }, 0],
    [{ focused: false }, 0],
    [{ focused: false, muteOnFocusLoss: false }, 0.11],
    [{ audioVolume: 100 }, 0.22],
  ])('%j gives %s', (change, level) => {
    expect(menuAudioTarget({ ...idle, ...change })).toBeCloseTo(level, 10);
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
