import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import { config } from '../config';
import { isReady, useGameFolder } from '../gameFolder';
import { appTexts } from '../i18n/app';
import { browserTexts } from '../i18n/browser';
import { homeTexts } from '../i18n/home';
import { openExternal } from '../lib/external';
import { counted } from '../lib/plural';
import { detectLanguage, languages, storeLanguage, type Language } from '../lib/language';
import { loadPreferences, savePreferences, type Preferences } from '../lib/preferences';
import { useMenuAudio } from '../menuAudio';
import { loadServerProfiles, type ServerProfile } from '../lib/profiles';
import {
  clearStoredHistory,
  favoriteSet,
  filterChoices,
  initialBrowserState,
  loadFavorites,
  loadHistory,
  mergeServers,
  pushHistory,
  storeFavorites,
  storeHistory,
  toggleFavorite,
  visibleEntries,
  type BrowserState,
  type Tab,
} from '../lib/serverList';
import { serverKey, withListDefaults, type ServerEntry } from '../lib/servers';
import { keys, readKey, removeKey, writeKey } from '../lib/storage';
import { StreamerModeContext } from './common';
import { CrashReportCenter } from './CrashReportCenter';
import { pageHeading } from './dialogFocus';
import { SettingsDrawer } from './SettingsDrawer';
import type { SteamSnapshot } from './useSteamLookup';
import { ReleasePanel, UpdateBanner, useVersionMetadata } from './UpdateBanner';
import { DirectConnection } from './DirectConnection';
import { HomeShortcuts, HomeSidebar, WorldBanner } from './Home';
import { ServerBrowser } from './ServerBrowser';
import { ServerDetails } from './ServerDetails';
import { newListReturn } from './ServerList';
import { SetupDialogs } from './SetupDialogs';
import { useGameRunning } from './useGameRunning';
import { usePresence } from './usePresence';
import { useReleaseCheck } from './useReleaseCheck';
import { useServerList } from './useServerList';
import { ViewBoundary } from './ViewBoundary';

type View = 'home' | 'browse' | 'details' | 'advanced';

// The header stays on top while the page scrolls only while it leaves most of the window to the
// page: in a short window, at a large zoom or with a language that wraps it into many rows it
// scrolls away with the page, so the list below it can be seen.
export const stickyHeaderShare = 1 / 3;
function useHeaderSticky(header: RefObject<HTMLElement | null>): boolean {
  const [sticky, setSticky] = useState(true);
  useLayoutEffect(() => {
    const element = header.current;
    if (!element) return;
    const measure = () => setSticky(element.getBoundingClientRect().height <= window.innerHeight * stickyHeaderShare);
    measure();
    const observer = typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(measure);
    observer?.observe(element);
    window.addEventListener('resize', measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [header]);
  return sticky;
}


const docsText = {
  de: 'Dokumentation für Serverbetreiber',
  en: 'Server operator documentation',
  ru: 'Документация для владельцев серверов',
};

export function LauncherApp() {
  const [language, setLanguage] = useState<Language>(detectLanguage);
  const [preferences, setPreferences] = useState(loadPreferences);
  const [storageError, setStorageError] = useState(false);
  const [steam, setSteam] = useState<SteamSnapshot | null>(null);
  const [view, setView] = useState<View>('browse');
  const [browser, setBrowser] = useState<BrowserState>(initialBrowserState);
  const [favorites, setFavorites] = useState<string[]>(loadFavorites);
  const [history, setHistory] = useState<ServerEntry[]>(loadHistory);
  const [profiles, setProfiles] = useState<ServerProfile[]>(loadServerProfiles);
  const [selected, setSelected] = useState<ServerEntry | null>(null);
  const [busy, setBusy] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [presenceServer, setPresenceServer] = useState<ServerProfile | null>(null);
  const [slot, setSlot] = useState<HTMLElement | null>(null);
  const [importNote, setImportNote] = useState('');
  const listReturn = useRef(newListReturn());
  const headerRef = useRef<HTMLElement>(null);
  const headerSticky = useHeaderSticky(headerRef);
  // Set when a view is opened by the player: the new view's heading takes the focus, which the
  // control that opened it (gone with the old view, or disabled) would otherwise drop to the body.
  const focusHeading = useRef(false);
  const busyRef = useRef(false);
  busyRef.current = busy;

  const folder = useGameFolder(language);
  const { playing, markRunning } = useGameRunning();
  useMenuAudio(preferences, busy || playing);
  const versionMetadata = useVersionMetadata(language, preferences.updateChannel);

  // Every change lands over the old record and is saved; a refused save is shown in the drawer,
  // and the change still holds until the page closes.
  const changePreferences = useCallback((change: Partial<Preferences>) => {
    setPreferences((old) => {
      const next = { ...old, ...change };
      if (!savePreferences(next)) setStorageError(true);
      return next;
    });
  }, []);

  const { update, check: checkRelease } = useReleaseCheck();
  const clearHistory = () => {
    setHistory([]);
    return clearStoredHistory();
  };
  const locale = language;
  const t = appTexts[language];
  const tb = browserTexts[language];
  const th = homeTexts[language];

  // Start: the obsolete key goes, favourites and language are written back.
  useEffect(() => {
    removeKey(keys.endpoint);
    storeFavorites(loadFavorites());
    writeKey(keys.skyrimDir, readKey(keys.skyrimDir) ?? '');
  }, []);
  useEffect(() => storeLanguage(language), [language]);

  const { list, loadList } = useServerList();


  const presence = usePresence(
    {
      mode: preferences.discordActivity,
      streamerMode: preferences.streamerMode,
      playing,
      serverName: presenceServer ? String(presenceServer.name ?? '') : null,
      language,
    },
    settingsOpen,
  );

  const merged = useMemo(() => mergeServers(list.entries, profiles), [list.entries, profiles]);
  const favoriteIds = useMemo(
    () => favoriteSet(favorites, [...merged, ...history, ...(selected ? [selected] : [])]),
    [favorites, merged, history, selected],
  );
  // Filtered in the same render as the keystroke: deferring it costs the window a second painted
  // frame per key, which the list drawn near the view does not need.
  const visible = useMemo(
    () => visibleEntries({ state: browser, fetched: list.entries, merged, history, favoriteIds, locale }),
    [browser, list.entries, merged, history, favoriteIds, locale],
  );
  const choices = useMemo(() => filterChoices(merged, locale), [merged, locale]);
  // The details follow list refreshes: the fetched entry with the selection's key wins.
  const listedSelection = useMemo(() => {
    if (!selected) return undefined;
    const key = serverKey(selected);
    return list.entries.find((e) => serverKey(e) === key);
  }, [selected, list.entries]);
  const shownSelection = listedSelection ?? selected;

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
  // Whatever else takes a focused control away (a row that leaves the favourites) or disables it
  // hands the focus to the view's heading instead of the page body. The engine says nothing when
  // the focused element leaves the page, so the page's changes are watched for it.
  useEffect(() => {
    let last: HTMLElement | null = null;
    const onFocusIn = (event: FocusEvent) => {
      last = event.target instanceof HTMLElement ? event.target : null;
    };
    const rescue = () => {
      const now = document.activeElement;
      if (!last || (now && now !== document.body && !now.matches(':disabled'))) return;
      if (last.isConnected && !last.matches(':disabled')) return;
      last = null;
      pageHeading()?.focus({ preventScroll: true });
    };
    const observer = new MutationObserver(rescue);
    observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['disabled'] });
    document.addEventListener('focusin', onFocusIn);
    return () => {
      observer.disconnect();
      document.removeEventListener('focusin', onFocusIn);
    };
  }, []);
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
    const key = serverKey(server);
    setSelected(merged.find((s) => serverKey(s) === key) ?? withListDefaults(server));
    setView('details');
    scrollAfter('details');
  };
  const backToList = () => {
    if (busyRef.current) return;
    listReturn.current.focusOpened = true;
    showView('browse');
  };
  const changeFavorite = (id: string) => {
    const next = toggleFavorite(favorites, id, [...merged, ...history, ...(selected ? [selected] : [])]);
    setFavorites(next);
    storeFavorites(next);
  };
  const onConnected = useCallback(
    (profile: ServerProfile) => {
      setPresenceServer(profile);
      markRunning();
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
  const importSettings = () => {
    setImportNote('');
    void folder
      .importSettings((server) => {
        setSelected(withListDefaults(server) as unknown as ServerEntry);
        setView('advanced');
        scrollAfter('advanced');
      })
      .then((note) => setImportNote(note ?? ''));
  };

  const totalPlayers = list.entries.reduce((sum, s) => sum + (Number.isFinite(s.players) ? s.players : 0), 0);
  const connectionMode = view === 'details' && shownSelection ? 'player' : view === 'advanced' ? 'advanced' : 'hidden';

  // A view that fails is left for the server list, or for home when the list itself failed.
  const viewKey = `${view}:${view === 'browse' ? browser.tab : ''}:${view === 'details' && shownSelection ? serverKey(shownSelection) : ''}`;
  const listFailed = view === 'browse' && browser.tab === 'servers';
  const viewBoundary = (children: ReactNode) => (
    <ViewBoundary
      key={viewKey}
      language={language}
      backLabel={listFailed ? tb.home : tb.back}
      onBack={() => (listFailed ? showView('home') : showTab('servers'))}
    >
      {children}
    </ViewBoundary>
  );

  const connection = (
    <DirectConnection
      selected={shownSelection ?? null}
      skyrimDir={folder.savedDir}
      language={language}
      playerName={preferences.playerName}
      ensureReady={folder.ensureReady}
      onBusyChange={setBusy}
      onConnected={onConnected}
      mode={connectionMode}
      onOptions={() => showView('advanced')}
      onProfilesChange={setProfiles}
      container={slot}
    />
  );

  return (
    <StreamerModeContext.Provider value={preferences.streamerMode}>
      {/* Behind a set-up dialog nothing takes the focus or a click. */}
      <div className={`app view-${view}`} lang={language} inert={folder.setupOpen || folder.missingOpen}>
        <header className={headerSticky ? 'app-header' : 'app-header scrolls'} ref={headerRef}>
          <button type="button" className="brand" aria-label={`Noxhold · ${tb.home}`} disabled={busy} onClick={() => showView('home')}>
            <span className="brand-mark" aria-hidden="true">
              N
            </span>
            <span className="brand-lettering">Noxhold</span>
          </button>
          <nav className="main-nav" aria-label="Navigation">
            <button
              type="button"
              id="nav-browse"
              aria-current={view === 'browse' || view === 'details' ? 'page' : undefined}
              disabled={busy}
              onClick={() => showTab('servers')}
            >
              {tb.title}
            </button>
            <button type="button" onClick={() => openExternal(`${config.communitySite}/`)}>
              {config.communitySiteName} ↗
            </button>
            <button type="button" onClick={() => openExternal(`${config.apiHost}/account`)}>
              {th.account} ↗
            </button>
            <button type="button" onClick={() => openExternal(config.communityUrl)}>
              {th.community} ↗
            </button>
          </nav>
          <p className="metrics" id="metrics">
            {counted(totalPlayers, 'metricPlayers', t, language)} · {counted(list.entries.length, 'metricServers', t, language)}
          </p>
          <div className="language-row" role="group" aria-label={t.languageLabel}>
            {languages.map((code) => (
              <button key={code} type="button" data-language={code} aria-pressed={language === code} disabled={busy} onClick={() => setLanguage(code)}>
                {code.toUpperCase()}
              </button>
            ))}
          </div>
          <button type="button" className="btn-refresh settings-toggle" aria-expanded={settingsOpen} disabled={busy} onClick={() => setSettingsOpen((o) => !o)}>
            {th.settings}
          </button>
        </header>
        <UpdateBanner state={update} language={language} onCheck={checkRelease} openExternal={openExternal} />

        <div className={view === 'home' ? 'main-grid with-sidebar' : 'main-grid'}>
          <main className="main-area" id="main">
            {viewBoundary(
              <>
                {view === 'home' ? (
                  <>
                    <HomeShortcuts
                      language={language}
                      last={history[0]}
                      favorites={favorites.length}
                      disabled={busy}
                      onBrowse={() => showTab('servers')}
                      onFavorites={() => showTab('favorites')}
                      onHistory={() => showTab('history')}
                      onOpen={(s) => openServer(s, false)}
                    />
                    <WorldBanner language={language} disabled={busy} onBrowse={() => showTab('servers')} />
                  </>
                ) : null}
                {view === 'browse' ? (
                  <ServerBrowser
                    language={language}
                    state={browser}
                    onState={(change) => setBrowser((b) => ({ ...b, ...change }))}
                    list={list}
                    visible={visible}
                    favoriteIds={favoriteIds}
                    choices={choices}
                    busy={busy}
                    onRefresh={loadList}
                    onSelect={(s) => openServer(s, true)}
                    onToggleFavorite={changeFavorite}
                    onTab={showTab}
                    onDirect={() => showView('advanced')}
                    locale={locale}
                    returnTo={listReturn}
                  />
                ) : null}
                {view === 'details' && shownSelection ? (
                  <ServerDetails
                    language={language}
                    server={shownSelection}
                    listed={listedSelection !== undefined}
                    favourite={favoriteIds.has(shownSelection.id)}
                    busy={busy}
                    locale={locale}
                    onBack={backToList}
                    onToggleFavorite={changeFavorite}
                    connection={<div className="connection-slot" ref={setSlot} />}
                  />
                ) : null}
                {view === 'advanced' ? (
                  <section className="advanced">
                    <header className="advanced-heading">
                      <div>
                        <p className="eyebrow">NOXHOLD</p>
                        <h1>{tb.direct}</h1>
                      </div>
                      <div className="button-row">
                        <button type="button" className="text-button" id="import-settings" disabled={busy} onClick={importSettings}>
                          {t.importSettings}
                        </button>
                        <button type="button" className="text-button" disabled={busy} onClick={() => showView(selected ? 'details' : 'browse')}>
                          ← {selected ? tb.backToServer : tb.back}
                        </button>
                      </div>
                    </header>
                    {importNote !== '' ? (
                      <p className="note" role="status" id="import-note">
                        <bdi>{importNote}</bdi>
                      </p>
                    ) : null}
                    <div className="connection-slot" ref={setSlot} />
                  </section>
                ) : null}
              </>,
            )}
          </main>
          {view === 'home'
            ? viewBoundary(
                <HomeSidebar
                  language={language}
                  ready={isReady(folder.installCheck)}
                  onSetup={folder.openSetup}
                  releasePanel={<ReleasePanel language={language} {...versionMetadata} openExternal={openExternal} />}
                />,
              )
            : null}
        </div>

        {connection}
        <footer className="app-footer">
          <span>Noxhold · v{config.version} · Velmora</span>
          <CrashReportCenter language={language} />
          <button type="button" className="text-button" onClick={() => openExternal(`${config.docsUrl}?lang=${language}`)}>
            {docsText[language]} ↗
          </button>
          <span className="muted">Independent worlds. Shared adventures.</span>
        </footer>
      </div>
      {settingsOpen ? (
        <SettingsDrawer
          language={language}
          onLanguage={setLanguage}
          preferences={preferences}
          onPreferences={changePreferences}
          storageError={storageError}
          folder={folder}
          clearHistory={clearHistory}
          presence={presence}
          steam={steam}
          onSteam={setSteam}
          update={update}
          onCheckUpdate={checkRelease}
          openExternal={openExternal}
          onClose={() => setSettingsOpen(false)}
        />
      ) : null}
      <SetupDialogs folder={folder} language={language} />
    </StreamerModeContext.Provider>
  );
}
