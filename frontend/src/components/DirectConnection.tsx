import { useContext, useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { errorText } from '../bridge';
import { connectionTexts } from '../i18n/connection';
import type { Language } from '../lib/language';
import {
  isValidPort,
  isValidTarget,
  loadServerProfiles,
  mergeStoredProfile,
  newProfile,
  storeProfiles,
  withProfileRemoved,
  withProfileSaved,
  type ServerProfile,
} from '../lib/profiles';
import { downloadLine, hidesFile, lastSegment, percentage } from '../lib/progress';
import { withoutDirectionControls } from '../lib/sanitize';
import { serverKey } from '../lib/servers';
import { StreamerModeContext, useRedact, WorkButton } from './common';
import { ConnectionSplash } from './ConnectionSplash';
import { useServerOperation, type ConnectionMode, type OperationInputs, type Texts } from './useServerOperation';

export type { ConnectionMode };

interface Props extends Omit<OperationInputs, 'onTarget'> {
  onOptions: () => void;
  onProfilesChange: (profiles: ServerProfile[]) => void;
  // Where the visible part goes; the component itself stays mounted in one place.
  container: HTMLElement | null;
}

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

// A number field's text, as the player typed it, and the number the profile takes from it: an
// empty field gives 0; a sign stays in the field, and in the number, to be refused there.
export function numberFromField(text: string): number {
  return text.trim() === '' ? 0 : Number(text);
}

export function DirectConnection(props: Props) {
  const { selected, language, mode } = props;
  const t = connectionTexts[language];
  const streamer = useContext(StreamerModeContext);
  const redact = useRedact(language);

  const [form, setForm] = useState<ServerProfile>(initialForm);
  const [profiles, setProfiles] = useState<ServerProfile[]>(loadServerProfiles);
  const [buildDir, setBuildDir] = useState('');
  // The port and profile id fields' texts while the player edits them; absent shows the profile's.
  const [drafts, setDrafts] = useState<{ port?: string; profileId?: string }>({});
  const lastSelectedKey = useRef<string | null>(null);

  const saveProfile = (profile: ServerProfile) => {
    const next = withProfileSaved(loadServerProfiles(), profile);
    storeProfiles(next);
    setProfiles(next);
    props.onProfilesChange(next);
  };
  const op = useServerOperation({
    ...props,
    onTarget: (profile) => {
      loadForm(profile);
      saveProfile(profile);
    },
  });
  const { busy, progress, status, failure, gameMessage, preserved, clearResults, showFailure } = op;

  // A selection from outside (or a fresh copy of it after a list reload) fills the form.
  useEffect(() => {
    if (!selected || op.isBusy()) return;
    loadForm(mergeStoredProfile(selected));
    const key = serverKey(selected);
    if (key !== lastSelectedKey.current) {
      clearResults();
      lastSelectedKey.current = key;
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selected]);

  const offlineSelected = selected?.serverStatus === 'offline';
  const formIsSelected = selected !== null && serverKey(selected) === serverKey(form);
  const run = (join: boolean) => op.run(join, form);
  const importBuild = () => op.importBuild(buildDir, String(form.ip ?? '').trim());

  function save() {
    if (!isValidTarget(form)) {
      showFailure(t.invalid);
      return;
    }
    try {
      saveProfile(form);
      op.setStatus({ say: (w) => w.saved });
      op.clearFailure();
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
  // The number fields keep the text as typed, so a sign stays in sight and is refused there.
  const editNumber = (field: 'port' | 'profileId', text: string) => {
    setDrafts((d) => ({ ...d, [field]: text }));
    edit({ [field]: numberFromField(text) });
  };
  // A profile from elsewhere (a selection, the saved list, an operation's target) shows its numbers.
  const loadForm = (profile: ServerProfile) => {
    setForm(profile);
    setDrafts({});
  };
  const numberText = (field: 'port' | 'profileId') => drafts[field] ?? (Number.isFinite(form[field]) && form[field] !== 0 ? String(form[field]) : '');
  const portRefused = drafts.port !== undefined && !isValidPort(form.port);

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

  const splash = op.splashServer ? (
    <ConnectionSplash
      server={op.splashServer}
      language={language}
      progress={progress}
      busy={busy}
      failure={failure}
      status={statusText}
      verifiedFiles={op.verifiedFiles}
      returnFocus={op.focusBeforeRun.current}
      onClose={op.closeSplash}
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
          <WorkButton className="btn-join" id="connect-button" working={busy} disabled={!selected || offlineSelected} onClick={() => void run(true)}>
            {busy ? t.busy : `${t.simpleConnect} →`}
          </WorkButton>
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
                loadForm(chosen);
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
            value={numberText('port')}
            aria-invalid={portRefused ? true : undefined}
            aria-describedby={portRefused ? 'form-port-error' : undefined}
            onChange={(e) => editNumber('port', e.target.value)}
          />
          {portRefused ? (
            <small className="hint danger" id="form-port-error">
              {t.invalid}
            </small>
          ) : null}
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
              value={numberText('profileId')}
              onChange={(e) => editNumber('profileId', e.target.value)}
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
      </fieldset>
      {/* Outside the field set, which drops the focus of its controls while it is disabled. */}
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
            disabled={busy}
            onChange={(e) => setBuildDir(e.target.value)}
          />
          <WorkButton className="btn-refresh" id="form-import" working={busy} disabled={buildDir.trim() === ''} onClick={() => void importBuild()}>
            {t.import}
          </WorkButton>
        </div>
      </details>
      <div className="button-row">
        <WorkButton className="btn-refresh" id="form-save" working={busy} onClick={save}>
          {t.save}
        </WorkButton>
        {/* Removing the shown profile leaves nothing to remove: the button keeps the focus. */}
        <WorkButton className="btn-refresh" id="form-remove" working={busy || savedIndex < 0} onClick={remove}>
          {t.remove}
        </WorkButton>
        <WorkButton className="btn-refresh" id="form-prepare" working={busy} onClick={() => void run(false)}>
          {t.prepare}
        </WorkButton>
        <WorkButton className="btn-join" id="form-connect" working={busy} disabled={offlineSelected && formIsSelected} onClick={() => void run(true)}>
          {t.connect}
        </WorkButton>
        <WorkButton className="btn-refresh" id="form-restore" working={busy} onClick={() => void op.restore()}>
          {t.restore}
        </WorkButton>
      </div>
      <p className="hint">{t.safety}</p>
      {display}
    </section>,
  );
}
