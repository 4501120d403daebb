import { useEffect, useRef, useState } from 'react';
import { config } from '../config';
import { appTexts } from '../i18n/app';
import { updateTexts } from '../i18n/update';
import type { Language } from '../lib/language';
import {
  compareSemver,
  fetchVersionMetadata,
  isNewerThanInstalled,
  safeDownloadUrl,
  versionDocumentUrl,
  type UpdateState,
  type VersionMetadata,
} from '../lib/release';
import { safeLinkUrl } from '../lib/sanitize';
import { WorkButton } from './common';

interface BannerProps {
  state: UpdateState;
  language: Language;
  onCheck: () => void;
  openExternal: (address: string) => void;
  settings?: boolean;
}

export function UpdateBanner({ state, language, onCheck, openExternal, settings = false }: BannerProps) {
  const t = updateTexts[language];
  const newer = state.release !== null && isNewerThanInstalled(state.release.version);
  if (!settings && !newer) return null;
  const status = newer
    ? `${t.available}: ${state.release?.version}`
    : state.checking
      ? t.checking
      : state.error
        ? t.error
        : state.release
          ? t.current
          : t.missing;
  return (
    <section className={settings ? 'update-block' : 'update-banner'} id={settings ? 'update-block' : 'update-banner'} role={settings ? undefined : 'status'}>
      <div>
        <strong className="update-status">{status}</strong>
        <p className="muted">
          {t.installed}: {config.version}
        </p>
        {newer ? <p className="muted">{t.hint}</p> : null}
      </div>
      <div className="button-row">
        {newer && state.release ? (
          <button type="button" className="btn-join" id={settings ? 'update-download-settings' : 'update-download'} onClick={() => openExternal(state.release?.downloadUrl ?? '')}>
            {t.download} ↗
          </button>
        ) : null}
        {settings ? (
          <WorkButton className="btn-refresh" id="update-check" working={state.checking} onClick={onCheck}>
            {state.checking ? t.checking : t.check}
          </WorkButton>
        ) : null}
      </div>
    </section>
  );
}

// The home release panel's document, fetched at start and again for every language or channel
// change; an older answer never replaces a newer request's.
export function useVersionMetadata(language: Language, channel: 'release' | 'beta' | 'latest') {
  const [metadata, setMetadata] = useState<VersionMetadata | null>(null);
  const [error, setError] = useState('');
  const sequence = useRef(0);

  useEffect(() => {
    const seq = ++sequence.current;
    setMetadata(null);
    setError('');
    fetchVersionMetadata(versionDocumentUrl(channel), language).then(
      (answer) => {
        if (seq === sequence.current) setMetadata(answer);
      },
      (failure: unknown) => {
        if (seq === sequence.current) setError(failure instanceof Error && failure.message !== '' ? failure.message : 'Unknown error');
      },
    );
  }, [language, channel]);
  return { metadata, error };
}

export function ReleasePanel({
  language,
  metadata,
  error,
  openExternal,
}: {
  language: Language;
  metadata: VersionMetadata | null;
  error: string;
  openExternal: (address: string) => void;
}) {
  const t = appTexts[language];
  const download = metadata ? safeDownloadUrl(metadata.downloadUrl) : '';
  const changelog = metadata ? safeLinkUrl(metadata.changelogUrl) : undefined;
  return (
    <section className="panel release-panel" id="release-panel">
      <h2>{t.releasePanelTitle}</h2>
      {metadata ? (
        <>
          <dl className="release-facts">
            <dt>{t.releaseVersionLabel}</dt>
            <dd>
              <bdi>{metadata.version}</bdi>
            </dd>
            <dt>{t.releaseDateLabel}</dt>
            <dd>
              <bdi>{metadata.releaseDate}</bdi>
            </dd>
            <dt>{t.releaseChannelLabel}</dt>
            <dd>
              <bdi>{metadata.channel}</bdi>
            </dd>
          </dl>
          <h3>{t.releaseNotesLabel}</h3>
          {metadata.notes.length > 0 ? (
            <ul>
              {metadata.notes.map((note, i) => (
                <li key={i}>
                  <bdi>{note}</bdi>
                </li>
              ))}
            </ul>
          ) : (
            <p className="muted">{t.releaseUnavailable}</p>
          )}
          <div className="button-row">
            {metadata.changelogUrl !== '' && changelog ? (
              <button type="button" className="text-button" onClick={() => openExternal(changelog)}>
                {t.releaseOpenChangelog}
              </button>
            ) : null}
            {download !== '' && compareSemver(metadata.version, config.version) === 1 ? (
              <button type="button" className="btn-join" onClick={() => openExternal(download)}>
                {t.releaseDownload}
              </button>
            ) : null}
          </div>
        </>
      ) : (
        <p className="muted" id="release-panel-status">
          {error !== '' ? (
            <>
              {t.errorPrefix}: <bdi>{error}</bdi>
            </>
          ) : (
            t.releaseUnavailable
          )}
        </p>
      )}
    </section>
  );
}
