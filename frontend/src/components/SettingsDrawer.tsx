import { useCallback, useContext, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { invoke } from '../bridge';
import type { PresenceStatus, SteamAccount } from '../commands';
import { config } from '../config';
import { folderStatus, type GameFolder } from '../gameFolder';
import { settingsTexts } from '../i18n/settings';
import type { Language } from '../lib/language';
import type { Preferences } from '../lib/preferences';
import { redactForStreamer } from '../lib/redact';
import type { UpdateState } from '../lib/release';
import { isValidPlayerName } from '../lib/sanitize';
import { StreamerModeContext, WorkButton } from './common';
import { AccountPanel } from './AccountPanel';
import { useDialogFocus } from './dialogFocus';
import { UpdateBanner } from './UpdateBanner';

export interface SteamSnapshot {
  path: string;
  account: SteamAccount;
}

type Section = 'account' | 'interface' | 'game';

interface DrawerProps {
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

export function presenceText(presence: PresenceStatus, streamer: boolean, activity: Preferences['discordActivity'], t: (typeof settingsTexts)['en']): string {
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

const drawerFocusable = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), [tabindex="0"]';

export function SettingsDrawer(props: DrawerProps) {
  const { language, preferences, folder, steam, onSteam } = props;
  const t = settingsTexts[language];
  const streamer = useContext(StreamerModeContext);
  const [section, setSection] = useState<Section>('account');
  const [name, setName] = useState(preferences.playerName);
  const [feedback, setFeedback] = useState('');
  const [steamFailed, setSteamFailed] = useState(false);
  const [steamRunning, setSteamRunning] = useState(false);
  const steamRunningRef = useRef(false);
  const drawerRef = useRef<HTMLElement>(null);
  const headingRef = useRef<HTMLHeadingElement>(null);
  const redact = (text: string) => redactForStreamer(text, streamer, language);

  // Opening makes the page inert and still; closing undoes it.
  useLayoutEffect(() => {
    const root = document.getElementById('root');
    const overflow = document.body.style.overflow;
    root?.setAttribute('inert', '');
    document.body.style.overflow = 'hidden';
    return () => {
      root?.removeAttribute('inert');
      document.body.style.overflow = overflow;
    };
  }, []);
  const { onKeyDown } = useDialogFocus(drawerRef, 'drawer', { onEscape: props.onClose, tabSelector: drawerFocusable });

  const savedDir = folder.savedDir;
  const account = steam && steam.path === savedDir ? steam.account : null;

  const lookUp = useCallback(async () => {
    if (steamRunningRef.current) return;
    steamRunningRef.current = true;
    setSteamRunning(true);
    setSteamFailed(false);
    const dir = savedDir;
    try {
      const answer = await invoke('steam_account', { skyrimDir: dir === '' ? null : dir });
      onSteam({ path: dir, account: answer });
    } catch {
      onSteam(null);
      // The hint stands under the name anyway; what is missing is that the check failed.
      setSteamFailed(true);
    } finally {
      steamRunningRef.current = false;
      setSteamRunning(false);
    }
  }, [savedDir, onSteam]);

  // By itself on opening and whenever the saved folder changes, unless the snapshot already fits.
  useEffect(() => {
    if (savedDir !== '' && !(steam && steam.path === savedDir)) void lookUp();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [savedDir]);

  const change = (c: Partial<Preferences>) => {
    setFeedback('');
    props.onPreferences(c);
  };

  const choose = (next: Section) => {
    setSection(next);
    setFeedback('');
    window.requestAnimationFrame(() => headingRef.current?.focus());
  };

  const saveName = () => {
    if (!isValidPlayerName(name)) {
      setFeedback(t.invalidName);
      return;
    }
    props.onPreferences({ playerName: name.trim() });
    setFeedback(t.saved);
  };

  const pathStatus = folderStatus(folder);
  const releaseMissing =
    preferences.updateChannel === 'release' && props.update.checked && !props.update.checking && !props.update.error && props.update.release === null;

  return createPortal(
    <div className="drawer-backdrop" onMouseDown={(e) => e.target === e.currentTarget && props.onClose()}>
      <aside className="settings-drawer" id="settings-drawer" role="dialog" aria-modal="true" aria-labelledby="settings-title" tabIndex={-1} ref={drawerRef} onKeyDown={onKeyDown}>
        <header className="drawer-header">
          <div>
            <p className="eyebrow">NOXHOLD</p>
            <h2 id="settings-title">{t.title}</h2>
          </div>
          <button type="button" className="text-button drawer-close" id="settings-close" aria-label={t.close} onClick={props.onClose}>
            ×
          </button>
        </header>
        <div className="drawer-body">
          <nav className="drawer-nav">
            {(['account', 'interface', 'game'] as const).map((s) => (
              <button key={s} type="button" data-section={s} aria-current={section === s ? 'page' : undefined} onClick={() => choose(s)}>
                {t[s]}
              </button>
            ))}
          </nav>
          <div className="drawer-content" data-section={section}>
            <h3 className="section-heading" tabIndex={-1} ref={headingRef}>
              {t[section]}
            </h3>
            {props.storageError ? (
              <p className="alert" role="alert" id="settings-storage">
                {t.storage}
              </p>
            ) : null}

            {section === 'account' ? (
              <>
                <AccountPanel language={language} openExternal={props.openExternal} />
                <section className="settings-block" id="steam-block">
                  <h4>{t.steam}</h4>
                  <p id="steam-name">{account && account.personaName ? streamer ? t.private : <bdi>{account.personaName}</bdi> : t.unknown}</p>
                  <p className="muted">{t.steamHint}</p>
                  <WorkButton className="btn-refresh" id="steam-refresh" working={steamRunning} disabled={savedDir === ''} onClick={() => void lookUp()}>
                    {steamRunning ? t.checking : t.refresh}
                  </WorkButton>
                  {steamFailed ? (
                    <p className="danger" role="alert" id="steam-failed">
                      {t.steamFailed}
                    </p>
                  ) : null}
                </section>
                <form
                  className="settings-block"
                  onSubmit={(e) => {
                    e.preventDefault();
                    saveName();
                  }}
                >
                  <label className="field">
                    <span>{t.name}</span>
                    <input
                      id="player-name"
                      type={streamer ? 'password' : 'text'}
                      value={name}
                      onChange={(e) => {
                        setName(e.target.value);
                        setFeedback('');
                      }}
                    />
                  </label>
                  <p className="muted">{t.nameHint}</p>
                  <button type="submit" className="btn-refresh" id="player-name-save">
                    {t.save}
                  </button>
                </form>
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
            ) : null}

            {section === 'interface' ? (
              <>
                <label className="check settings-block">
                  <input type="checkbox" id="streamer-mode" checked={preferences.streamerMode} onChange={(e) => change({ streamerMode: e.target.checked })} />
                  {t.streamer}
                </label>
                <p className="muted">{t.streamerHint}</p>
                <label className="field settings-block">
                  <span>{t.language}</span>
                  <select id="settings-language" value={language} onChange={(e) => props.onLanguage(e.target.value as Language)}>
                    <option value="de">Deutsch</option>
                    <option value="en">English</option>
                    <option value="ru">Русский</option>
                  </select>
                </label>
                <label className="check settings-block">
                  <input type="checkbox" id="menu-audio" checked={preferences.menuAudio} onChange={(e) => change({ menuAudio: e.target.checked })} />
                  {t.audio}
                </label>
                <p className="muted">{t.audioHint}</p>
                <label className="field">
                  <span>
                    {t.volume} · {preferences.audioVolume}%
                  </span>
                  <input
                    id="audio-volume"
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
                  <button type="button" className="btn-refresh" id="clear-history" onClick={() => setFeedback(props.clearHistory() ? t.cleared : t.storage)}>
                    {t.history}
                  </button>
                  <p className="muted">{t.historyHint}</p>
                </div>
              </>
            ) : null}

            {section === 'game' ? (
              <>
                <UpdateBanner state={props.update} language={language} onCheck={props.onCheckUpdate} openExternal={props.openExternal} settings />
                <label className="field settings-block">
                  <span>{t.channel}</span>
                  <select id="update-channel" value={preferences.updateChannel} onChange={(e) => change({ updateChannel: e.target.value as Preferences['updateChannel'] })}>
                    <option value="release">{t.release}</option>
                    <option value="beta">{t.beta}</option>
                    <option value="latest">{t.latest}</option>
                  </select>
                </label>
                <p className="muted">{t.channelHint}</p>
                {releaseMissing ? <p className="muted">{t.releaseMissing}</p> : null}
                <div className="settings-block">
                  <label className="field">
                    <span>{t.path}</span>
                    <input
                      id="settings-path"
                      type={streamer ? 'password' : 'text'}
                      value={folder.pathInput}
                      disabled={folder.checking}
                      onChange={(e) => folder.setPathInput(e.target.value)}
                    />
                  </label>
                  <WorkButton className="btn-refresh" id="settings-verify" working={folder.checking} onClick={() => void folder.saveFolder()}>
                    {folder.checking ? t.checking : t.verify}
                  </WorkButton>
                  <p className="hint" id="settings-path-status">
                    <bdi>{redact(pathStatus)}</bdi>
                  </p>
                </div>
                <label className="field settings-block">
                  <span>{t.discord}</span>
                  <select id="discord-activity" value={preferences.discordActivity} onChange={(e) => change({ discordActivity: e.target.value as Preferences['discordActivity'] })}>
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
            ) : null}
            {feedback ? (
              <p role="status" id="settings-feedback">
                {feedback}
              </p>
            ) : null}
          </div>
        </div>
      </aside>
    </div>,
    document.body,
  );
}
