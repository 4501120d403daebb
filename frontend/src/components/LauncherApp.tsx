import { useState } from 'react';
import { useGameFolder } from '../gameFolder';
import { openExternal } from '../lib/external';
import { useMenuAudio } from '../menuAudio';
import { StreamerModeContext } from './common';
import { DirectConnection } from './DirectConnection';
import { LauncherFooter, LauncherHeader } from './LauncherFrame';
import { MainArea } from './MainArea';
import { SettingsDrawer } from './SettingsDrawer';
import { SetupDialogs } from './SetupDialogs';
import { UpdateBanner } from './UpdateBanner';
import { useFocusRescue } from './useFocusRescue';
import { useKnownServers } from './useKnownServers';
import { useLauncherViews } from './useLauncherViews';
import { usePlaying } from './usePlaying';
import { useReleaseCheck } from './useReleaseCheck';
import { useServerList } from './useServerList';
import type { SteamSnapshot } from './useSteamLookup';
import { useStorageTidiedAtStart, useStoredLanguage, useStoredPreferences } from './useStoredPreferences';

export function LauncherApp() {
  const [language, setLanguage] = useStoredLanguage();
  const { preferences, storageError, changePreferences } = useStoredPreferences();
  const [steam, setSteam] = useState<SteamSnapshot | null>(null);
  const [busy, setBusy] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [slot, setSlot] = useState<HTMLElement | null>(null);

  const folder = useGameFolder(language);
  const { update, check: checkRelease } = useReleaseCheck();
  useStorageTidiedAtStart();
  const servers = useServerList();
  const known = useKnownServers(servers.list.entries);
  const { playing, presence, onConnected } = usePlaying(preferences, language, settingsOpen, known.recordConnection);
  useMenuAudio(preferences, busy || playing);
  const views = useLauncherViews(busy, known, folder.importSettings);
  useFocusRescue();

  const { view } = views;
  const shown = known.shownSelection;
  const connectionMode = view === 'details' && shown ? 'player' : view === 'advanced' ? 'advanced' : 'hidden';
  const area = { language, views, known, servers, busy, onSlot: setSlot };

  return (
    <StreamerModeContext.Provider value={preferences.streamerMode}>
      {/* Behind a set-up dialog nothing takes the focus or a click. */}
      <div className={`app view-${view}`} lang={language} inert={folder.setupOpen || folder.missingOpen}>
        <LauncherHeader
          language={language}
          onLanguage={setLanguage}
          views={views}
          entries={servers.list.entries}
          busy={busy}
          settingsOpen={settingsOpen}
          onToggleSettings={() => setSettingsOpen((o) => !o)}
        />
        <UpdateBanner state={update} language={language} onCheck={checkRelease} openExternal={openExternal} />
        <MainArea {...area} folder={folder} updateChannel={preferences.updateChannel} />
        <DirectConnection
          selected={shown ?? null}
          skyrimDir={folder.savedDir}
          language={language}
          playerName={preferences.playerName}
          ensureReady={folder.ensureReady}
          onBusyChange={setBusy}
          onConnected={onConnected}
          mode={connectionMode}
          onOptions={() => views.showView('advanced')}
          onProfilesChange={known.setProfiles}
          container={slot}
        />
        <LauncherFooter language={language} />
      </div>
      {settingsOpen ? (
        <SettingsDrawer
          language={language}
          onLanguage={setLanguage}
          preferences={preferences}
          onPreferences={changePreferences}
          storageError={storageError}
          folder={folder}
          clearHistory={known.clearHistory}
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
