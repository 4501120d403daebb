import { useCallback, useMemo, useState } from 'react';
import { loadServerProfiles, type ServerProfile } from '../lib/profiles';
import { clearStoredHistory, favoriteSet, loadFavorites, loadHistory, mergeServers, pushHistory, storeFavorites, storeHistory, toggleFavorite } from '../lib/serverList';
import { serverKey, withListDefaults, type ServerEntry } from '../lib/servers';

// The servers the page knows besides the fetched list: the saved profiles, favourites and history,
// and the one chosen to show. Changes to favourites and history are stored as they happen.
export function useKnownServers(entries: ServerEntry[]) {
  const [favorites, setFavorites] = useState<string[]>(loadFavorites);
  const [history, setHistory] = useState<ServerEntry[]>(loadHistory);
  const [profiles, setProfiles] = useState<ServerProfile[]>(loadServerProfiles);
  const [selected, setSelected] = useState<ServerEntry | null>(null);

  const merged = useMemo(() => mergeServers(entries, profiles), [entries, profiles]);
  const known = () => [...merged, ...history, ...(selected ? [selected] : [])];
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const favoriteIds = useMemo(() => favoriteSet(favorites, known()), [favorites, merged, history, selected]);
  // The details follow list refreshes: the fetched entry with the selection's key wins.
  const listedSelection = useMemo(() => {
    if (!selected) return undefined;
    const key = serverKey(selected);
    return entries.find((e) => serverKey(e) === key);
  }, [selected, entries]);

  // A server opened from a list or home shows as the page knows it, with its saved profile.
  const choose = (server: ServerEntry) => {
    const key = serverKey(server);
    setSelected(merged.find((s) => serverKey(s) === key) ?? withListDefaults(server));
  };
  const chooseImported = (server: Record<string, unknown>) => setSelected(withListDefaults(server) as unknown as ServerEntry);

  const changeFavorite = (id: string) => {
    const next = toggleFavorite(favorites, id, known());
    setFavorites(next);
    storeFavorites(next);
  };
  // A joined server goes first in the history, with what the list says of it.
  const recordConnection = useCallback(
    (profile: ServerProfile) => {
      const key = serverKey(profile);
      const listed = merged.find((s) => serverKey(s) === key);
      const entry = withListDefaults({ ...(listed ?? {}), ...profile }) as unknown as ServerEntry;
      setHistory((old) => {
        const next = pushHistory(old, entry);
        storeHistory(next);
        return next;
      });
    },
    [merged],
  );
  const clearHistory = () => {
    setHistory([]);
    return clearStoredHistory();
  };

  return {
    favorites,
    history,
    setProfiles,
    selected,
    listedSelection,
    shownSelection: listedSelection ?? selected,
    merged,
    favoriteIds,
    choose,
    chooseImported,
    changeFavorite,
    recordConnection,
    clearHistory,
  };
}

export type KnownServers = ReturnType<typeof useKnownServers>;
