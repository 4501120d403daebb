import { describe, expect, it } from 'vitest';
import { settingsTexts } from '../i18n/settings';
import { presenceText } from './SettingsDrawer';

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
