import { useContext, type ReactNode } from 'react';
import { connectionTexts } from '../i18n/connection';
import type { Language } from '../lib/language';
import type { ServerProfile } from '../lib/profiles';
import { withoutDirectionControls } from '../lib/sanitize';
import { HiddenInput, StreamerModeContext, WorkButton } from './common';
import type { DirectConnectionState } from './useDirectConnection';

type Texts = (typeof connectionTexts)['en'];
type TextField = 'ip' | 'resourceUrl' | 'masterUrl' | 'serverMasterKey' | 'runtimeSource';

interface Part {
  c: DirectConnectionState;
  t: Texts;
}

// A labelled field of the form for an address or key, with its hint under it. A field inside its
// label would be named by all the label holds, its own value and the hint included: each one is
// named by its label's text alone.
function HiddenField({ c, id, field, label, hint, wide, placeholder }: { c: DirectConnectionState; id: string; field: TextField; label: string; hint?: string; wide?: boolean; placeholder?: string }) {
  return (
    <label className={wide ? 'field wide' : 'field'}>
      <span id={`${id}-label`}>{label}</span>
      <HiddenInput
        id={id}
        aria-labelledby={`${id}-label`}
        aria-describedby={hint !== undefined ? `${id}-hint` : undefined}
        placeholder={placeholder}
        value={String(c.form[field] ?? '')}
        onText={(text) => c.edit({ [field]: text } as Partial<ServerProfile>)}
      />
      {hint !== undefined ? (
        <small className="hint" id={`${id}-hint`}>
          {hint}
        </small>
      ) : null}
    </label>
  );
}

function ProfilePicker({ c, t }: Part) {
  const streamer = useContext(StreamerModeContext);
  return (
    <label className="field wide">
      <span id="profile-select-label">{t.profiles}</span>
      <select id="profile-select" aria-labelledby="profile-select-label" value={c.savedIndex >= 0 ? String(c.savedIndex) : ''} onChange={(e) => c.chooseProfile(e.target.value)}>
        <option value="">{t.choose}</option>
        {c.profiles.map((p, i) => (
          <option key={i} value={String(i)}>
            {withoutDirectionControls(streamer ? p.name : `${p.name} (${p.ip}:${p.port})`)}
          </option>
        ))}
      </select>
    </label>
  );
}

function AddressFields({ c, t }: Part) {
  return (
    <>
      <label className="field">
        <span id="form-name-label">{t.name}</span>
        <input id="form-name" aria-labelledby="form-name-label" value={String(c.form.name ?? '')} onChange={(e) => c.edit({ name: e.target.value })} />
      </label>
      <HiddenField c={c} id="form-host" field="ip" label={t.host} />
      <label className="field">
        <span id="form-port-label">{t.gamePort}</span>
        <input
          id="form-port"
          aria-labelledby="form-port-label"
          type="number"
          min={1}
          max={65535}
          value={c.numberText('port')}
          aria-invalid={c.portRefused ? true : undefined}
          aria-describedby={c.portRefused ? 'form-port-error' : undefined}
          onChange={(e) => c.editNumber('port', e.target.value)}
        />
        {c.portRefused ? (
          <small className="hint danger" id="form-port-error">
            {t.invalid}
          </small>
        ) : null}
      </label>
      <HiddenField c={c} id="form-http" field="resourceUrl" label={t.http} hint={t.httpHint} wide placeholder="http://127.0.0.1:8080" />
    </>
  );
}

function SignInFields({ c, t }: Part) {
  const offline = c.form.offline === true;
  return (
    <>
      <label className="field">
        <span id="form-auth-label">{t.auth}</span>
        <select id="form-auth" aria-labelledby="form-auth-label" value={offline ? 'offline' : 'online'} onChange={(e) => c.edit({ offline: e.target.value === 'offline' })}>
          <option value="online">{t.online}</option>
          <option value="offline">{t.offline}</option>
        </select>
      </label>
      {offline ? (
        <label className="field">
          <span id="form-profile-id-label">{t.profile}</span>
          <input id="form-profile-id" aria-labelledby="form-profile-id-label" type="number" min={1} max={2147483647} value={c.numberText('profileId')} onChange={(e) => c.editNumber('profileId', e.target.value)} />
        </label>
      ) : (
        <HiddenField c={c} id="form-master" field="masterUrl" label={t.master} />
      )}
      <HiddenField c={c} id="form-key" field="serverMasterKey" label={t.key} wide />
      <HiddenField c={c} id="form-runtime" field="runtimeSource" label={t.runtime} hint={t.runtimeHint} wide placeholder="https://example.com/noxar/catalog.json" />
    </>
  );
}

function BuildImport({ c, t }: Part) {
  const { busy } = c.op;
  return (
    <details className="build-import wide">
      <summary id="form-build-label">{t.build}</summary>
      <p className="hint" id="form-build-hint">
        {t.buildHint}
      </p>
      <div className="inline">
        <HiddenInput
          id="form-build"
          aria-labelledby="form-build-label"
          aria-describedby="form-build-hint"
          placeholder="C:\Noxar\server-build"
          value={c.buildDir}
          disabled={busy}
          onText={c.setBuildDir}
        />
        <WorkButton className="btn-refresh" id="form-import" working={busy} disabled={c.buildDir.trim() === ''} onClick={() => void c.importBuild()}>
          {t.import}
        </WorkButton>
      </div>
    </details>
  );
}

function FormActions({ c, t }: Part) {
  const { busy } = c.op;
  return (
    <div className="button-row">
      <WorkButton className="btn-refresh" id="form-save" working={busy} onClick={c.save}>
        {t.save}
      </WorkButton>
      {/* Removing the shown profile leaves nothing to remove: the button keeps the focus. */}
      <WorkButton className="btn-refresh" id="form-remove" working={busy || c.savedIndex < 0} onClick={c.remove}>
        {t.remove}
      </WorkButton>
      <WorkButton className="btn-refresh" id="form-prepare" working={busy} onClick={() => void c.run(false)}>
        {t.prepare}
      </WorkButton>
      <WorkButton className="btn-join" id="form-connect" working={busy} disabled={c.offlineSelected && c.formIsSelected} onClick={() => void c.run(true)}>
        {t.connect}
      </WorkButton>
      <WorkButton className="btn-refresh" id="form-restore" working={busy} onClick={() => void c.op.restore()}>
        {t.restore}
      </WorkButton>
    </div>
  );
}

// The whole form, for the player who sets the connection up by hand.
export function ConnectionForm({ c, language, display }: { c: DirectConnectionState; language: Language; display: ReactNode }) {
  const t = connectionTexts[language];
  return (
    <section className="connect-advanced panel" aria-labelledby="connection-title">
      <h2 id="connection-title">{t.title}</h2>
      <fieldset disabled={c.op.busy} className="connection-form">
        <ProfilePicker c={c} t={t} />
        <AddressFields c={c} t={t} />
        <SignInFields c={c} t={t} />
      </fieldset>
      {/* Outside the field set, which drops the focus of its controls while it is disabled. */}
      <BuildImport c={c} t={t} />
      <FormActions c={c} t={t} />
      <p className="hint">{t.safety}</p>
      {display}
    </section>
  );
}
