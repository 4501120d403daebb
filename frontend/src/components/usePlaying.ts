import { useCallback, useState } from 'react';
import type { Language } from '../lib/language';
import type { Preferences } from '../lib/preferences';
import type { ServerProfile } from '../lib/profiles';
import { useGameRunning } from './useGameRunning';
import { usePresence } from './usePresence';

// Whether the game runs and on which server, as the page and the Discord status show it. A join
// marks the game running at once and goes on record through `onJoined`.
export function usePlaying(preferences: Preferences, language: Language, settingsOpen: boolean, onJoined: (profile: ServerProfile) => void) {
  const [server, setServer] = useState<ServerProfile | null>(null);
  const { playing, markRunning } = useGameRunning();
  const presence = usePresence(
    {
      mode: preferences.discordActivity,
      streamerMode: preferences.streamerMode,
      playing,
      serverName: server ? String(server.name ?? '') : null,
      language,
    },
    settingsOpen,
  );
  const onConnected = useCallback(
    (profile: ServerProfile) => {
      setServer(profile);
      markRunning();
      onJoined(profile);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [onJoined],
  );
  return { playing, presence, onConnected };
}
