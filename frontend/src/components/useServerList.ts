// The public server list: fetched at start, every 30 seconds while the page is visible, and on
// request. A failed fetch keeps the entries it had.

import { useCallback, useEffect, useState } from 'react';
import { fetchServerList } from '../lib/serverList';
import type { ListState } from './ServerBrowser';

export const refreshMs = 30_000;

export function useServerList(fetchList: typeof fetchServerList = fetchServerList) {
  const [list, setList] = useState<ListState>({ entries: [], loading: false });
  const loadList = useCallback(() => {
    setList((old) => ({ ...old, loading: true, error: undefined }));
    fetchList().then(
      (entries) => setList({ entries, loading: false }),
      (error: unknown) =>
        setList((old) => ({
          ...old,
          loading: false,
          error: error instanceof Error && error.message !== '' ? error.message : 'Unknown error',
        })),
    );
    // The fetcher is fixed for the page's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => {
    loadList();
    const timer = window.setInterval(() => {
      if (document.visibilityState !== 'hidden') loadList();
    }, refreshMs);
    return () => window.clearInterval(timer);
  }, [loadList]);
  return { list, loadList };
}
