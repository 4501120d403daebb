import { useEffect, useMemo, type ReactNode } from 'react';
import { isReady, type GameFolder } from '../gameFolder';
import { appTexts } from '../i18n/app';
import { browserTexts } from '../i18n/browser';
import { openExternal } from '../lib/external';
import type { Language } from '../lib/language';
import type { Preferences } from '../lib/preferences';
import { filterChoices, visibleEntries } from '../lib/serverList';
import { serverKey } from '../lib/servers';
import { HomeShortcuts, HomeSidebar, WorldBanner } from './Home';
import { ServerBrowser } from './ServerBrowser';
import { ServerDetails } from './ServerDetails';
import { useAnnounce } from './useAnnounce';
import { ReleasePanel, useVersionMetadata } from './UpdateBanner';
import type { KnownServers } from './useKnownServers';
import type { LauncherViews } from './useLauncherViews';
import type { useServerList } from './useServerList';
import { ViewBoundary } from './ViewBoundary';

export interface AreaProps {
  language: Language;
  views: LauncherViews;
  known: KnownServers;
  servers: ReturnType<typeof useServerList>;
  busy: boolean;
  // Where the connection panel shows itself in the details and the form view.
  onSlot: (slot: HTMLElement | null) => void;
}

function BrowseView({ language, views, known, servers, busy }: AreaProps) {
  const { list } = servers;
  const { browser } = views;
  const { merged, history, favoriteIds } = known;
  const locale = language;
  // Filtered in the same render as the keystroke: deferring it costs the window a second painted
  // frame per key, which the list drawn near the view does not need.
  const visible = useMemo(
    () => visibleEntries({ state: browser, fetched: list.entries, merged, history, favoriteIds, locale }),
    [browser, list.entries, merged, history, favoriteIds, locale],
  );
  const choices = useMemo(() => filterChoices(merged, locale), [merged, locale]);
  return (
    <ServerBrowser
      language={language}
      state={browser}
      onState={(change) => views.setBrowser((b) => ({ ...b, ...change }))}
      list={list}
      visible={visible}
      favoriteIds={favoriteIds}
      choices={choices}
      busy={busy}
      onRefresh={servers.loadList}
      onSelect={(s) => views.openServer(s, true)}
      onToggleFavorite={known.changeFavorite}
      onTab={views.showTab}
      onDirect={() => views.showView('advanced')}
      locale={locale}
      returnTo={views.listReturn}
    />
  );
}

function AdvancedView({ language, views, known, busy, onSlot }: AreaProps) {
  const t = appTexts[language];
  const tb = browserTexts[language];
  const { selected } = known;
  const say = useAnnounce(language);
  useEffect(() => say(views.importNote), [views.importNote, say]);
  return (
    <section className="advanced">
      <header className="advanced-heading">
        <div>
          <p className="eyebrow">NOXHOLD</p>
          <h1>{tb.direct}</h1>
        </div>
        <div className="button-row">
          <button type="button" className="text-button" id="import-settings" disabled={busy} onClick={views.importSettings}>
            {t.importSettings}
          </button>
          <button type="button" className="text-button" disabled={busy} onClick={() => views.showView(selected ? 'details' : 'browse')}>
            ← {selected ? tb.backToServer : tb.back}
          </button>
        </div>
      </header>
      {views.importNote !== '' ? (
        <p className="note" id="import-note">
          <bdi>{views.importNote}</bdi>
        </p>
      ) : null}
      <div className="connection-slot" ref={onSlot} />
    </section>
  );
}

function ViewContent(props: AreaProps) {
  const { language, views, known, busy } = props;
  const { view } = views;
  const shown = known.shownSelection;
  if (view === 'home') {
    return (
      <>
        <HomeShortcuts
          language={language}
          last={known.history[0]}
          favorites={known.favorites.length}
          disabled={busy}
          onBrowse={() => views.showTab('servers')}
          onFavorites={() => views.showTab('favorites')}
          onHistory={() => views.showTab('history')}
          onOpen={(s) => views.openServer(s, false)}
        />
        <WorldBanner language={language} disabled={busy} onBrowse={() => views.showTab('servers')} />
      </>
    );
  }
  if (view === 'browse') return <BrowseView {...props} />;
  if (view === 'details' && shown) {
    return (
      <ServerDetails
        language={language}
        server={shown}
        listed={known.listedSelection !== undefined}
        favourite={known.favoriteIds.has(shown.id)}
        busy={busy}
        locale={language}
        onBack={views.backToList}
        onToggleFavorite={known.changeFavorite}
        connection={<div className="connection-slot" ref={props.onSlot} />}
      />
    );
  }
  return view === 'advanced' ? <AdvancedView {...props} /> : null;
}

// The main area and, at home, the sidebar. A view that fails is left for the server list, or for
// home when the list itself failed.
export function MainArea(props: AreaProps & { folder: GameFolder; updateChannel: Preferences['updateChannel'] }) {
  const { language, views, known } = props;
  const { view, browser } = views;
  const tb = browserTexts[language];
  const versionMetadata = useVersionMetadata(language, props.updateChannel);
  const shown = known.shownSelection;
  const viewKey = `${view}:${view === 'browse' ? browser.tab : ''}:${view === 'details' && shown ? serverKey(shown) : ''}`;
  const listFailed = view === 'browse' && browser.tab === 'servers';
  const viewBoundary = (children: ReactNode) => (
    <ViewBoundary key={viewKey} language={language} backLabel={listFailed ? tb.home : tb.back} onBack={() => (listFailed ? views.showView('home') : views.showTab('servers'))}>
      {children}
    </ViewBoundary>
  );
  return (
    <div className={view === 'home' ? 'main-grid with-sidebar' : 'main-grid'}>
      <main className="main-area" id="main">
        {viewBoundary(<ViewContent {...props} />)}
      </main>
      {view === 'home'
        ? viewBoundary(
            <HomeSidebar
              language={language}
              ready={isReady(props.folder.installCheck)}
              onSetup={props.folder.openSetup}
              releasePanel={<ReleasePanel language={language} {...versionMetadata} openExternal={openExternal} />}
            />,
          )
        : null}
    </div>
  );
}
