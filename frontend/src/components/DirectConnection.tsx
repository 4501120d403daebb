import { useContext, useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { errorText, invoke, listen, subscribe } from '../bridge';
import { connectionTexts } from '../i18n/connection';
import type { Language } from '../lib/language';
import {
  connectRequest,
  isValidTarget,
  loadServerProfiles,
  mergeStoredProfile,
  newProfile,
  normalizeProfile,
  storeProfiles,
  withProfileRemoved,
  withProfileSaved,
  type ServerProfile,
} from '../lib/profiles';
import {
  downloadLine,
  exitCodeSuffix,
  gameOutcome,
  hidesFile,
  lastSegment,
  percentage,
  type GameStatus,
  type PreparationProgress,
} from '../lib/progress';
import { withoutDirectionControls } from '../lib/sanitize';
import { serverKey, type ServerEntry } from '../lib/servers';
import { translateSteamError } from '../lib/steamErrors';
import { StreamerModeContext, useRedact } from './common';
import { ConnectionSplash } from './ConnectionSplash';

export type ConnectionMode = 'player' | 'advanced' | 'hidden';

interface Props {
  selected: ServerEntry | null;
  skyrimDir: string;
  language: Language;
  playerName: string;
  ensureReady: () => Promise<boolean>;
  onBusyChange: (busy: boolean) => void;
  onConnected: (profile: ServerProfile) => void;
  mode: ConnectionMode;
  onOptions: () => void;
  onProfilesChange: (profiles: ServerProfile[]) => void;
  // Where the visible part goes; the component itself stays mounted in one place.
  container: HTMLElement | null;
}

type Texts = (typeof connectionTexts)['en'];
type Said = { say: (t: Texts) => string };
const unsaid: Said = { say: () => '' };

export function stageLabel(stage: string | undefined, t: Texts, language: Language): string {
  switch (stage) {
    case 'steam':
      return { de: 'Steam-Anmeldung prüfen', en: 'Verifying Steam login', ru: 'Проверка Steam' }[language];
    case 'manifest':
      return t.manifest;
    case 'verifying':
      return t.verifying;
    case 'downloading':
      return t.downloading;
    case 'downloaded':
      return t.downloadedStage;
    case 'cached':
      return t.cachedStage;
    case 'runtime':
      return t.runtimeStage;
    case 'installing':
      return t.installing;
    case 'ready':
      return t.readyStage;
    default:
      return t.busy;
  }
}

const initialForm = () => loadServerProfiles()[0] ?? newProfile();

export function DirectConnection(props: Props) {
  const { selected, language, mode } = props;
  const t = connectionTexts[language];
  const streamer = useContext(StreamerModeContext);
  const redact = useRedact(language);

  const [form, setForm] = useState<ServerProfile>(initialForm);
  const [profiles, setProfiles] = useState<ServerProfile[]>(loadServerProfiles);
  const [buildDir, setBuildDir] = useState('');
  const [busy, setBusyState] = useState(false);
  const [progress, setProgress] = useState<PreparationProgress>();
  // The status is said again in the language shown, so a language switch reaches it too.
  const [status, setStatus] = useState<Said>(unsaid);
  const [failure, setFailure] = useState('');
  const [gameMessage, setGameMessage] = useState(false);
  const [preserved, setPreserved] = useState<{ backupPath?: string }[]>([]);
  const [splashServer, setSplashServer] = useState<ServerProfile | null>(null);
  const [verifiedFiles, setVerifiedFiles] = useState(0);

  const busyRef = useRef(false);
  // Where the focus was when a join began: the Connect button loses it once it is disabled.
  const focusBeforeRun = useRef<HTMLElement | null>(null);
  const lifecycleId = useRef<string | null>(null);
  const lastSelectedKey = useRef<string | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;

  const setBusy = (value: boolean) => {
    busyRef.current = value;
    setBusyState(value);
    propsRef.current.onBusyChange(value);
  };
  const clearResults = () => {
    setFailure('');
    setGameMessage(false);
    setStatus(unsaid);
    setProgress(undefined);
    setPreserved([]);
  };
  const showFailure = (error: unknown) => {
    setFailure(translateSteamError(error, propsRef.current.language));
    setGameMessage(false);
  };
  const saveProfile = (profile: ServerProfile) => {
    const next = withProfileSaved(loadServerProfiles(), profile);
    storeProfiles(next);
    setProfiles(next);
    propsRef.current.onProfilesChange(next);
  };

  // A selection from outside (or a fresh copy of it after a list reload) fills the form.
  useEffect(() => {
    if (!selected || busyRef.current) return;
    setForm(mergeStoredProfile(selected));
    const key = serverKey(selected);
    if (key !== lastSelectedKey.current) {
      clearResults();
      lastSelectedKey.current = key;
    }
  }, [selected]);

  // What happened to the game after a join, even minutes later.
  useEffect(
    () =>
      subscribe<GameStatus>('game-lifecycle', (payload) => {
        if (!payload || !payload.operationId || payload.operationId !== lifecycleId.current) return;
        const outcome = gameOutcome(payload);
        if (!outcome) return;
        if (outcome.kind === 'exited') {
          setStatus({ say: (w) => w.gameExited });
          setFailure('');
          setGameMessage(false);
          return;
        }
        const suffix = outcome.code !== undefined ? exitCodeSuffix(outcome.code, t.exitCode) : '';
        setStatus(unsaid);
        setFailure(`${t[outcome.textKey]} ${outcome.path}${suffix}`);
        setGameMessage(true);
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [language],
  );

  const offlineSelected = selected?.serverStatus === 'offline';
  const formIsSelected = selected !== null && serverKey(selected) === serverKey(form);

  async function run(join: boolean) {
    if (busyRef.current) return;
    const p = propsRef.current;
    const target = p.mode === 'player' && p.selected ? mergeStoredProfile(p.selected) : form;
    focusBeforeRun.current = document.activeElement as HTMLElement | null;
    setBusy(true);
    clearResults();
    let unlisten: (() => void) | undefined;
    try {
      if (!isValidTarget(target)) throw new Error(t.invalid);
      if (join && p.selected?.serverStatus === 'offline' && (p.mode === 'player' || serverKey(p.selected) === serverKey(target))) {
        throw new Error(t.serverOffline);
      }
      if (!(await p.ensureReady())) return;
      const operationId = crypto.randomUUID();
      if (join) lifecycleId.current = operationId;
      const files = new Set<string>();
      try {
        unlisten = await listen<PreparationProgress>('server-preparation', (event) => {
          const payload = event.payload;
          if (!payload || payload.operationId !== operationId) return;
          setProgress(payload);
          if (payload.stage === 'cached' || payload.stage === 'downloaded') {
            files.add(String(payload.file ?? ''));
            setVerifiedFiles(files.size);
          }
        });
      } catch {
        // Progress is a comfort; the operation goes on without it.
      }
      setVerifiedFiles(0);
      setSplashServer(join ? target : null);
      setForm(target);
      saveProfile(target);
      const result = await invoke(join ? 'join_server' : 'prepare_server', {
        request: connectRequest(target, p.skyrimDir, p.playerName, operationId),
      });
      setPreserved(Array.isArray(result?.preservedFiles) ? result.preservedFiles : []);
      if (join) {
        setSplashServer(null);
        p.onConnected(target);
      }
      if (join && p.mode === 'player') {
        setStatus({ say: (w) => w.launched });
      } else {
        const order = Array.isArray(result?.loadOrder) ? result.loadOrder.join(', ') : '';
        const downloaded = result?.downloadedFiles ?? 0;
        const cached = result?.cachedFiles ?? 0;
        setStatus({ say: (w) => `${join ? w.launched : w.ready}: ${downloaded} ${w.downloaded}, ${cached} ${w.cached}. ${order}` });
      }
    } catch (error) {
      showFailure(error);
    } finally {
      unlisten?.();
      setBusy(false);
    }
  }

  async function restore() {
    if (busyRef.current) return;
    setBusy(true);
    clearResults();
    try {
      const dir = propsRef.current.skyrimDir.trim();
      const answer = await invoke('restore_skyrim', { skyrimDir: dir === '' ? null : dir });
      setPreserved(Array.isArray(answer) ? answer : []);
      setStatus({ say: (w) => w.restored });
    } catch (error) {
      showFailure(error);
    } finally {
      setBusy(false);
    }
  }

  async function importBuild() {
    if (busyRef.current || buildDir.trim() === '') return;
    setBusy(true);
    setFailure('');
    setGameMessage(false);
    setStatus(unsaid);
    try {
      const host = String(form.ip ?? '').trim();
      const answer = await invoke('import_server_build', {
        buildDir,
        connectHost: host === '' ? '127.0.0.1' : host,
      });
      const profile = normalizeProfile(answer ?? {});
      setForm(profile);
      saveProfile(profile);
      setStatus({ say: (w) => w.saved });
    } catch (error) {
      showFailure(error);
    } finally {
      setBusy(false);
    }
  }

  function save() {
    if (!isValidTarget(form)) {
      showFailure(t.invalid);
      return;
    }
    try {
      saveProfile(form);
      setStatus({ say: (w) => w.saved });
      setFailure('');
    } catch (error) {
      showFailure(error);
    }
  }

  function remove() {
    try {
      const next = withProfileRemoved(loadServerProfiles(), serverKey(form));
      storeProfiles(next);
      setProfiles(next);
      props.onProfilesChange(next);
    } catch (error) {
      showFailure(errorText(error));
    }
  }

  function edit(change: Partial<ServerProfile>) {
    setForm((old) => ({ ...old, ...change }));
    clearResults();
  }

  const statusText = status.say(t);
  const pct = percentage(progress);
  const display = (
    <div className="connection-display" aria-live="polite">
      {busy ? (
        <p className="stage-line" id="connection-stage">
          {stageLabel(progress?.stage, t, language)} {progress && !hidesFile(progress.stage) ? lastSegment(progress.file) : ''}
        </p>
      ) : null}
      {busy && progress ? (pct !== undefined ? <progress max={100} value={pct} /> : <progress max={100} />) : null}
      {busy && progress && downloadLine(progress) ? <p className="muted">{downloadLine(progress)}</p> : null}
      {statusText !== '' ? (
        <p className="status" id="connection-status">
          <bdi>{redact(statusText)}</bdi>
        </p>
      ) : null}
      {preserved.length > 0 ? (
        <div className="preserved">
          <p>{t.preserved}</p>
          <ul>
            {preserved.map((file, i) => (
              <li key={i}>
                <bdi>{redact(String(file.backupPath ?? ''))}</bdi>
              </li>
            ))}
          </ul>
        </div>
      ) : null}
      {failure !== '' ? (
        <p className="alert" role="alert" id="connection-failure">
          {gameMessage ? '' : `${t.failed}: `}
          <bdi>{redact(failure)}</bdi>
        </p>
      ) : null}
    </div>
  );

  const splash = splashServer ? (
    <ConnectionSplash
      server={splashServer}
      language={language}
      progress={progress}
      busy={busy}
      failure={failure}
      status={statusText}
      verifiedFiles={verifiedFiles}
      returnFocus={focusBeforeRun.current}
      onClose={() => setSplashServer(null)}
    />
  ) : null;

  const place = (ui: React.ReactNode) => (
    <>
      {props.container ? createPortal(ui, props.container) : null}
      {splash}
    </>
  );

  if (mode === 'hidden') return splash;

  if (mode === 'player') {
    return place(
      <section className="connect-player panel">
        {offlineSelected ? <p className="note">{t.serverOffline}</p> : null}
        <div className="button-row">
          <button type="button" className="btn-join" id="connect-button" disabled={busy || !selected || offlineSelected} onClick={() => void run(true)}>
            {busy ? t.busy : `${t.simpleConnect} →`}
          </button>
          <button type="button" className="text-button" id="connect-options" disabled={busy} onClick={props.onOptions}>
            {t.options}
          </button>
        </div>
        {display}
      </section>,
    );
  }

  const savedIndex = profiles.findIndex((p) => serverKey(p) === serverKey(form));
  const masked = streamer ? 'password' : 'text';
  return place(
    <section className="connect-advanced panel" aria-labelledby="connection-title">
      <h2 id="connection-title">{t.title}</h2>
      <fieldset disabled={busy} className="connection-form">
        <label className="field wide">
          <span>{t.profiles}</span>
          <select
            id="profile-select"
            value={savedIndex >= 0 ? String(savedIndex) : ''}
            onChange={(e) => {
              const chosen = profiles[Number(e.target.value)];
              if (e.target.value !== '' && chosen) {
                setForm(chosen);
                clearResults();
              }
            }}
          >
            <option value="">{t.choose}</option>
            {profiles.map((p, i) => (
              <option key={i} value={String(i)}>
                {withoutDirectionControls(streamer ? p.name : `${p.name} (${p.ip}:${p.port})`)}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span>{t.name}</span>
          <input id="form-name" value={String(form.name ?? '')} onChange={(e) => edit({ name: e.target.value })} />
        </label>
        <label className="field">
          <span>{t.host}</span>
          <input id="form-host" type={masked} autoComplete="off" spellCheck={false} value={String(form.ip ?? '')} onChange={(e) => edit({ ip: e.target.value })} />
        </label>
        <label className="field">
          <span>{t.gamePort}</span>
          <input
            id="form-port"
            type="number"
            min={1}
            max={65535}
            value={Number.isFinite(form.port) ? String(form.port) : ''}
            onChange={(e) => edit({ port: e.target.value === '' ? 0 : Number(e.target.value) })}
          />
        </label>
        <label className="field wide">
          <span>{t.http}</span>
          <input
            id="form-http"
            type={masked}
            autoComplete="off"
            spellCheck={false}
            placeholder="http://127.0.0.1:8080"
            value={String(form.resourceUrl ?? '')}
            onChange={(e) => edit({ resourceUrl: e.target.value })}
          />
          <small className="hint">{t.httpHint}</small>
        </label>
        <label className="field">
          <span>{t.auth}</span>
          <select id="form-auth" value={form.offline === true ? 'offline' : 'online'} onChange={(e) => edit({ offline: e.target.value === 'offline' })}>
            <option value="online">{t.online}</option>
            <option value="offline">{t.offline}</option>
          </select>
        </label>
        {form.offline === true ? (
          <label className="field">
            <span>{t.profile}</span>
            <input
              id="form-profile-id"
              type="number"
              min={1}
              max={2147483647}
              value={String(form.profileId ?? '')}
              onChange={(e) => edit({ profileId: e.target.value === '' ? 0 : Number(e.target.value) })}
            />
          </label>
        ) : (
          <label className="field">
            <span>{t.master}</span>
            <input id="form-master" type={masked} autoComplete="off" spellCheck={false} value={String(form.masterUrl ?? '')} onChange={(e) => edit({ masterUrl: e.target.value })} />
          </label>
        )}
        <label className="field wide">
          <span>{t.key}</span>
          <input id="form-key" type={masked} autoComplete="off" spellCheck={false} value={String(form.serverMasterKey ?? '')} onChange={(e) => edit({ serverMasterKey: e.target.value })} />
        </label>
        <label className="field wide">
          <span>{t.runtime}</span>
          <input
            id="form-runtime"
            type={masked}
            autoComplete="off"
            spellCheck={false}
            placeholder="https://example.com/noxar/catalog.json"
            value={String(form.runtimeSource ?? '')}
            onChange={(e) => edit({ runtimeSource: e.target.value })}
          />
          <small className="hint">{t.runtimeHint}</small>
        </label>
        <details className="build-import wide">
          <summary>{t.build}</summary>
          <p className="hint">{t.buildHint}</p>
          <div className="inline">
            <input
              id="form-build"
              type={masked}
              autoComplete="off"
              spellCheck={false}
              placeholder="C:\Noxar\server-build"
              value={buildDir}
              onChange={(e) => setBuildDir(e.target.value)}
            />
            <button type="button" className="btn-refresh" disabled={buildDir.trim() === ''} onClick={() => void importBuild()}>
              {t.import}
            </button>
          </div>
        </details>
      </fieldset>
      <div className="button-row">
        <button type="button" className="btn-refresh" id="form-save" disabled={busy} onClick={save}>
          {t.save}
        </button>
        <button type="button" className="btn-refresh" id="form-remove" disabled={busy || savedIndex < 0} onClick={remove}>
          {t.remove}
        </button>
        <button type="button" className="btn-refresh" id="form-prepare" disabled={busy} onClick={() => void run(false)}>
          {t.prepare}
        </button>
        <button type="button" className="btn-join" id="form-connect" disabled={busy || (offlineSelected && formIsSelected)} onClick={() => void run(true)}>
          {t.connect}
        </button>
        <button type="button" className="btn-refresh" id="form-restore" disabled={busy} onClick={() => void restore()}>
          {t.restore}
        </button>
      </div>
      <p className="hint">{t.safety}</p>
      {display}
    </section>,
  );
}
