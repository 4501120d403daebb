// The release check: at start, every 30 minutes while visible, and when the player comes back
// after more than a minute. One check at a time.

import { useEffect, useMemo, useState } from 'react';
import { checkIntervalMs, findLatestRelease, initialUpdateState, ReleaseCheckScheduler, type UpdateState } from '../lib/release';

export function useReleaseCheck(find: () => ReturnType<typeof findLatestRelease> = findLatestRelease) {
  const [update, setUpdate] = useState<UpdateState>(initialUpdateState);
  const releaseCheck = useMemo(
    () =>
      new ReleaseCheckScheduler(async () => {
        setUpdate((u) => ({ ...u, checking: true }));
        try {
          const release = await find();
          setUpdate({ checking: false, release, error: false, checked: true });
        } catch {
          setUpdate((u) => ({ ...u, checking: false, error: true, checked: true }));
        }
      }, Date.now),
    // The finder is fixed for the page's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );
  useEffect(() => {
    releaseCheck.check();
    const timer = window.setInterval(() => releaseCheck.tick(document.visibilityState !== 'hidden'), checkIntervalMs);
    const back = () => {
      if (document.visibilityState !== 'hidden') releaseCheck.returned();
    };
    window.addEventListener('focus', back);
    document.addEventListener('visibilitychange', back);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener('focus', back);
      document.removeEventListener('visibilitychange', back);
    };
  }, [releaseCheck]);
  return { update, check: () => releaseCheck.check() };
}
