import { isValidPlayerName } from './sanitize';
import { keys, readKey, writeKey } from './storage';

export interface Preferences {
  playerName: string;
  streamerMode: boolean;
  menuAudio: boolean;
  audioVolume: number;
  muteOnFocusLoss: boolean;
  updateChannel: 'release' | 'beta' | 'latest';
  discordActivity: 'enabled' | 'hidden' | 'disabled';
}

export const defaultPreferences: Preferences = {
  playerName: '',
  streamerMode: false,
  menuAudio: false,
  audioVolume: 15,
  muteOnFocusLoss: true,
  updateChannel: 'beta',
  discordActivity: 'disabled',
};

export function parsePreferences(text: string | null): Preferences {
  let value: unknown;
  try {
    value = JSON.parse(text ?? '{}');
  } catch {
    return { ...defaultPreferences };
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return { ...defaultPreferences };
  const v = value as Record<string, unknown>;
  const channel = v.updateChannel;
  const activity = v.discordActivity;
  return {
    playerName:
      typeof v.playerName === 'string' && isValidPlayerName(v.playerName) ? v.playerName.trim() : '',
    streamerMode: v.streamerMode === true,
    menuAudio: v.menuAudio === true,
    audioVolume:
      typeof v.audioVolume === 'number' && Number.isFinite(v.audioVolume)
        ? Math.round(Math.min(100, Math.max(0, v.audioVolume)))
        : 15,
    muteOnFocusLoss: v.muteOnFocusLoss !== false,
    updateChannel: channel === 'release' || channel === 'beta' || channel === 'latest' ? channel : 'beta',
    discordActivity:
      activity === 'enabled' || activity === 'hidden' || activity === 'disabled' ? activity : 'disabled',
  };
}

export const loadPreferences = () => parsePreferences(readKey(keys.preferences));
export const savePreferences = (p: Preferences) => writeKey(keys.preferences, JSON.stringify(p));
