import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge';
import type { SteamAccount } from '../commands';

// The Steam account last read, with the game folder it was read for.
export interface SteamSnapshot {
  path: string;
  account: SteamAccount;
}

// Reads the Steam account for the saved game folder, one look-up at a time: by itself at the
// start and whenever the folder changes, unless the snapshot already fits that folder.
export function useSteamLookup(savedDir: string, steam: SteamSnapshot | null, onSteam: (snapshot: SteamSnapshot | null) => void) {
  const [failed, setFailed] = useState(false);
  const [running, setRunning] = useState(false);
  const runningRef = useRef(false);

  // Answers the account read, null when it could not be read, undefined when one was running.
  const lookUp = useCallback(async (): Promise<SteamAccount | null | undefined> => {
    if (runningRef.current) return undefined;
    runningRef.current = true;
    setRunning(true);
    setFailed(false);
    const dir = savedDir;
    try {
      const answer = await invoke('steam_account', { skyrimDir: dir === '' ? null : dir });
      onSteam({ path: dir, account: answer });
      return answer;
    } catch {
      onSteam(null);
      // The hint stands under the name anyway; what is missing is that the check failed.
      setFailed(true);
      return null;
    } finally {
      runningRef.current = false;
      setRunning(false);
    }
  }, [savedDir, onSteam]);

  useEffect(() => {
    if (savedDir !== '' && !(steam && steam.path === savedDir)) void lookUp();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [savedDir]);

  return { account: steam && steam.path === savedDir ? steam.account : null, failed, running, lookUp };
}
