import { useLayoutEffect, useRef, useState } from 'react';
import type { GameFolder } from '../gameFolder';
import { initialBrowserState, type BrowserState, type Tab } from '../lib/serverList';
import type { ServerEntry } from '../lib/servers';
import { pageHeading } from './dialogFocus';
import { newListReturn } from './ServerList';
import type { KnownServers } from './useKnownServers';

export type View = 'home' | 'browse' | 'details' | 'advanced';

// Which view the page shows and how the player moves between them; nothing moves while an
// operation runs. Each move scrolls the new view to its top, or the list back to where it was left.
export function useLauncherViews(busy: boolean, known: Pick<KnownServers, 'choose' | 'chooseImported'>, importFrom: GameFolder['importSettings']) {
  const [view, setView] = useState<View>('browse');
  const [browser, setBrowser] = useState<BrowserState>(initialBrowserState);
  const [importNote, setImportNote] = useState('');
  const listReturn = useRef(newListReturn());
  // Set when a view is opened by the player: the new view's heading takes the focus, which the
  // control that opened it (gone with the old view, or disabled) would otherwise drop to the body.
  const focusHeading = useRef(false);
  const busyRef = useRef(false);
  busyRef.current = busy;

  const scrollAfter = (next: View) =>
    window.requestAnimationFrame(() => window.scrollTo({ top: next === 'browse' ? listReturn.current.scroll : 0, behavior: 'instant' }));
  const showView = (next: View) => {
    if (busyRef.current) return;
    setImportNote('');
    // The way back to the list gives the focus to the row it left from instead.
    if (next !== view && !(next === 'browse' && listReturn.current.focusOpened)) focusHeading.current = true;
    setView(next);
    scrollAfter(next);
  };
  useLayoutEffect(() => {
    if (!focusHeading.current) return;
    focusHeading.current = false;
    // The details focus their own heading, the server's name.
    if (view !== 'details') pageHeading()?.focus({ preventScroll: true });
  }, [view]);

  const showTab = (tab: Tab) => {
    if (busyRef.current) return;
    setBrowser((b) => ({ ...b, tab }));
    showView('browse');
  };
  const openServer = (server: ServerEntry, fromBrowser: boolean) => {
    if (busyRef.current) return;
    if (fromBrowser) Object.assign(listReturn.current, { scroll: window.scrollY, openedId: server.id });
    else listReturn.current.openedId = null;
    listReturn.current.focusOpened = false;
    known.choose(server);
    setView('details');
    scrollAfter('details');
  };
  const backToList = () => {
    if (busyRef.current) return;
    listReturn.current.focusOpened = true;
    showView('browse');
  };
  // An imported server opens in the form, with what the import found to say.
  const importSettings = () => {
    setImportNote('');
    void importFrom((server) => {
      known.chooseImported(server);
      setView('advanced');
      scrollAfter('advanced');
    }).then((note) => setImportNote(note ?? ''));
  };

  return { view, browser, setBrowser, importNote, listReturn, showView, showTab, openServer, backToList, importSettings };
}

export type LauncherViews = ReturnType<typeof useLauncherViews>;
