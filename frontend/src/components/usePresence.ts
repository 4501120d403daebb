// Discord presence follows what the player does; a newer change drops an older answer. While the
// settings are open, the status is asked every 2 seconds.

import { useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge';
import type { PresenceRequest } from '../commands';
import type { PresenceStatus } from '../commands';

export const presencePollMs = 2000;

export function usePresence(request: PresenceRequest, settingsOpen: boolean): PresenceStatus {
  const [presence, setPresence] = useState<PresenceStatus>({ state: 'disabled' });
  const seqRef = useRef(0);
  const { mode, streamerMode, playing, serverName, language } = request;
  useEffect(() => {
    const seq = ++seqRef.current;
    invoke('discord_presence_update', {
      request: { mode, streamerMode, playing, serverName, language },
    }).then(
      (status) => {
        if (seq === seqRef.current) setPresence(status);
      },
      () => undefined,
    );
  }, [mode, streamerMode, playing, serverName, language]);
  useEffect(() => {
    if (!settingsOpen) return;
    const ask = () => invoke('discord_presence_status').then(setPresence, () => undefined);
    ask();
    const timer = window.setInterval(ask, presencePollMs);
    return () => window.clearInterval(timer);
  }, [settingsOpen]);
  return presence;
}
