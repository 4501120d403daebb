import { useContext } from 'react';
import type { PresenceStatus } from '../commands';
import { config } from '../config';
import { folderStatus, type GameFolder } from '../gameFolder';
import { settingsTexts } from '../i18n/settings';
import { languageNames, languages, type Language } from '../lib/language';
import type { Preferences } from '../lib/preferences';
import type { UpdateState } from '../lib/release';
import { AccountPanel } from './AccountPanel';
import { StreamerModeContext, useRedact, WorkButton } from './common';
import { UpdateBanner } from './UpdateBanner';
import { useAnnounce } from './useAnnounce';
import type { SettingsDrawerState } from './useSettingsDrawer';
import type { SteamSnapshot, useSteamLookup } from './useSteamLookup';

type Texts = (typeof settingsTexts)['en'];

export interface DrawerProps {
  language: Language;
  onLanguage: (language: Language) => void;
  preferences: Preferences;
  onPreferences: (change: Partial<Preferences>) => void;
  storageError: boolean;
  folder: GameFolder;
  clearHistory: () => boolean;
  presence: PresenceStatus;
  steam: SteamSnapshot | null;
  onSteam: (snapshot: SteamSnapshot | null) => void;
  update: UpdateState;
  onCheckUpdate: () => void;
  openExternal: (address: string) => void;
  onClose: () => void;
}

interface SectionProps {
  props: DrawerProps;
  s: SettingsDrawerState;
  t: Texts;
}

export function presenceText(presence: PresenceStatus, streamer: boolean, activity: Preferences['discordActivity'], t: Texts): string {
  const base =
    presence.state === 'connected'
      ? t.connected
      : presence.state === 'connecting'
        ? t.connecting
        : presence.state === 'notConfigured'
          ? t.notConfigured
          : presence.state === 'disabled'
            ? t.disabled
            : t.unavailable;
  const user = typeof presence.discordUser === 'string' ? presence.discordUser : '';
  // The user name is isolated (FSI … PDI) so its direction cannot reorder the line.
  return user !== '' && !streamer && activity !== 'disabled' ? `${base} · \u2068${user}\u2069` : base;
}

function SteamBlock({ lookup, savedDir, language, t }: { lookup: ReturnType<typeof useSteamLookup>; savedDir: string; language: Language; t: Texts }) {
  const streamer = useContext(StreamerModeContext);
  const say = useAnnounce(language);
  const { account } = lookup;
  // A check the player asked for tells its outcome; the one made on opening stays quiet.
  const check = async () => {
    const answer = await lookup.lookUp();
    if (answer === null) say(t.steamFailed);
    else if (answer) say(`${t.steam}: ${streamer ? t.private : answer.personaName || t.unknown}`);
  };
  return (
    <section className="settings-block" id="steam-block">
      <h4>{t.steam}</h4>
      <p id="steam-name">{account && account.personaName ? streamer ? t.private : <bdi>{account.personaName}</bdi> : t.unknown}</p>
      <p className="muted">{t.steamHint}</p>
      <WorkButton className="btn-refresh" id="steam-refresh" working={lookup.running} disabled={savedDir === ''} onClick={() => void check()}>
        {lookup.running ? t.checking : t.refresh}
      </WorkButton>
      {lookup.failed ? (
        <p className="danger" id="steam-failed">
          {t.steamFailed}
        </p>
      ) : null}
    </section>
  );
}

function PlayerNameForm({ s, t }: { s: SettingsDrawerState; t: Texts }) {
  const streamer = useContext(StreamerModeContext);
  return (
    <form
      className="settings-block"
      onSubmit={(e) => {
        e.preventDefault();
        s.saveName();
      }}
    >
      <label className="field">
        <span id="player-name-label">{t.name}</span>
        <input
          id="player-name"
          aria-labelledby="player-name-label"
          aria-describedby="player-name-hint"
          type={streamer ? 'password' : 'text'}
          value={s.name}
          onChange={(e) => s.editName(e.target.value)}
        />
      </label>
      <p className="muted" id="player-name-hint">
        {t.nameHint}
      </p>
      <button type="submit" className="btn-refresh" id="player-name-save">
        {t.save}
      </button>
    </form>
  );
}

export function AccountSection({ props, s, t, lookup }: SectionProps & { lookup: ReturnType<typeof useSteamLookup> }) {
  const streamer = useContext(StreamerModeContext);
  const { account } = lookup;
  return (
    <>
      <AccountPanel language={props.language} openExternal={props.openExternal} />
      <SteamBlock lookup={lookup} savedDir={props.folder.savedDir} language={props.language} t={t} />
      <PlayerNameForm s={s} t={t} />
      <section className="settings-block" id="identity-block">
        <h4>{t.identity}</h4>
        <p id="steam-id">{account ? streamer ? t.private : <code>steam:{account.steamId}</code> : t.unknown}</p>
        <p className="muted">{t.identityHint}</p>
      </section>
      <section className="settings-block">
        <div className="button-row">
          <button type="button" className="btn-refresh" onClick={() => props.openExternal(`${config.managementSite}/dashboard.php`)}>
            {t.web} ↗
          </button>
          <button type="button" className="btn-refresh" onClick={() => props.openExternal(`${config.managementSite}/oauth/discord-start.php?mode=link`)}>
            {t.discordLogin} ↗
          </button>
        </div>
        <p className="muted">{t.webHint}</p>
      </section>
    </>
  );
}

export function InterfaceSection({ props, s, t }: SectionProps) {
  const { preferences, language } = props;
  const { change } = s;
  return (
    <>
      <label className="check settings-block">
        <input type="checkbox" id="streamer-mode" checked={preferences.streamerMode} onChange={(e) => change({ streamerMode: e.target.checked })} />
        {t.streamer}
      </label>
      <p className="muted">{t.streamerHint}</p>
      <label className="field settings-block">
        <span id="settings-language-label">{t.language}</span>
        <select id="settings-language" aria-labelledby="settings-language-label" value={language} onChange={(e) => props.onLanguage(e.target.value as Language)}>
          {languages.map((code) => (
            <option key={code} value={code} lang={code}>
              {languageNames[code]}
            </option>
          ))}
        </select>
      </label>
      <label className="check settings-block">
        <input type="checkbox" id="menu-audio" checked={preferences.menuAudio} onChange={(e) => change({ menuAudio: e.target.checked })} />
        {t.audio}
      </label>
      <p className="muted">{t.audioHint}</p>
      <label className="field">
        <span>
          <span id="audio-volume-label">{t.volume}</span> · {preferences.audioVolume}%
        </span>
        <input
          id="audio-volume"
          aria-labelledby="audio-volume-label"
          aria-valuetext={`${preferences.audioVolume}%`}
          type="range"
          min={0}
          max={100}
          value={preferences.audioVolume}
          disabled={!preferences.menuAudio}
          onChange={(e) => change({ audioVolume: Math.round(Number(e.target.value)) })}
        />
      </label>
      <label className="check">
        <input type="checkbox" id="mute-focus" checked={preferences.muteOnFocusLoss} onChange={(e) => change({ muteOnFocusLoss: e.target.checked })} />
        {t.mute}
      </label>
      <div className="settings-block">
        <button type="button" className="btn-refresh" id="clear-history" onClick={() => s.setFeedback(props.clearHistory() ? t.cleared : t.storage)}>
          {t.history}
        </button>
        <p className="muted">{t.historyHint}</p>
      </div>
    </>
  );
}

function FolderBlock({ folder, language, t }: { folder: GameFolder; language: Language; t: Texts }) {
  const streamer = useContext(StreamerModeContext);
  const redact = useRedact(language);
  return (
    <div className="settings-block">
      <label className="field">
        <span id="settings-path-label">{t.path}</span>
        <input id="settings-path" aria-labelledby="settings-path-label" aria-describedby="settings-path-status" type={streamer ? 'password' : 'text'} value={folder.pathInput} disabled={folder.checking} onChange={(e) => folder.setPathInput(e.target.value)} />
      </label>
      <WorkButton className="btn-refresh" id="settings-verify" working={folder.checking} onClick={() => void folder.saveFolder()}>
        {folder.checking ? t.checking : t.verify}
      </WorkButton>
      <p className="hint" id="settings-path-status">
        <bdi>{redact(folderStatus(folder))}</bdi>
      </p>
    </div>
  );
}

export function GameSection({ props, s, t }: SectionProps) {
  const streamer = useContext(StreamerModeContext);
  const { preferences, language, update } = props;
  const { change } = s;
  const releaseMissing = preferences.updateChannel === 'release' && update.checked && !update.checking && !update.error && update.release === null;
  return (
    <>
      <UpdateBanner state={update} language={language} onCheck={props.onCheckUpdate} openExternal={props.openExternal} settings />
      <label className="field settings-block">
        <span id="update-channel-label">{t.channel}</span>
        <select id="update-channel" aria-labelledby="update-channel-label" value={preferences.updateChannel} onChange={(e) => change({ updateChannel: e.target.value as Preferences['updateChannel'] })}>
          <option value="release">{t.release}</option>
          <option value="beta">{t.beta}</option>
          <option value="latest">{t.latest}</option>
        </select>
      </label>
      <p className="muted">{t.channelHint}</p>
      {releaseMissing ? <p className="muted">{t.releaseMissing}</p> : null}
      <FolderBlock folder={props.folder} language={language} t={t} />
      <label className="field settings-block">
        <span id="discord-activity-label">{t.discord}</span>
        <select id="discord-activity" aria-labelledby="discord-activity-label" value={preferences.discordActivity} onChange={(e) => change({ discordActivity: e.target.value as Preferences['discordActivity'] })}>
          <option value="enabled">{t.enabled}</option>
          <option value="hidden">{t.hidden}</option>
          <option value="disabled">{t.disabled}</option>
        </select>
      </label>
      <p className="muted">{t.discordHint}</p>
      <p id="presence-status" className={props.presence.state === 'connected' ? 'presence connected' : 'presence'}>
        {presenceText(props.presence, streamer, preferences.discordActivity, t)}
      </p>
      <section className="settings-block">
        <h4>{t.connection}</h4>
        <p>{t.automatic}</p>
        <p className="muted">{t.portHint}</p>
      </section>
      <section className="settings-block">
        <h4>{t.compatibility}</h4>
        <p className="muted">{t.compatibilityHint}</p>
      </section>
    </>
  );
}
