import { useCallback, useEffect, useState } from 'react';
import { detectLanguage, storeLanguage, type Language } from '../lib/language';
import { loadPreferences, savePreferences, type Preferences } from '../lib/preferences';
import { loadFavorites, storeFavorites } from '../lib/serverList';
import { keys, readKey, removeKey, writeKey } from '../lib/storage';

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

// The page's language, chosen by the player or detected, and written back on every change.
export function useStoredLanguage() {
  const [language, setLanguage] = useState<Language>(detectLanguage);
  useEffect(() => storeLanguage(language), [language]);
  return [language, setLanguage] as const;
}

// Start: the obsolete key goes, favourites and the game folder are written back.
export function useStorageTidiedAtStart() {
  useEffect(() => {
    removeKey(keys.endpoint);
    storeFavorites(loadFavorites());
    writeKey(keys.skyrimDir, readKey(keys.skyrimDir) ?? '');
  }, []);
}
