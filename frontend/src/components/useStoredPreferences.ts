import { useCallback, useState } from 'react';
import { loadPreferences, savePreferences, type Preferences } from '../lib/preferences';

// Every change lands over the old record and is saved; a refused save is reported, and the change
// still holds until the page closes.
export function useStoredPreferences() {
  const [preferences, setPreferences] = useState(loadPreferences);
  const [storageError, setStorageError] = useState(false);
  const changePreferences = useCallback((change: Partial<Preferences>) => {
    setPreferences((old) => {
      const next = { ...old, ...change };
      if (!savePreferences(next)) setStorageError(true);
      return next;
    });
  }, []);
  return { preferences, storageError, changePreferences };
}
