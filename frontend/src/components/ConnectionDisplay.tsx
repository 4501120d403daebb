import { connectionTexts } from '../i18n/connection';
import type { Language } from '../lib/language';
import { downloadLine, hidesFile, lastSegment, percentage } from '../lib/progress';
import { useRedact } from './common';
import type { Texts, useServerOperation } from './useServerOperation';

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

// How the operation stands: its stage and progress while it runs, then what came of it. A screen
// reader hears all of it through the announcer; while the splash covers the page, the splash alone
// shows the progress, so the page behind it does not change under it.
export function ConnectionDisplay({ op, language }: { op: ReturnType<typeof useServerOperation>; language: Language }) {
  const t = connectionTexts[language];
  const redact = useRedact(language);
  const { failure, gameMessage, preserved } = op;
  const busy = op.busy && !op.splashServer;
  const progress = busy ? op.progress : undefined;
  const statusText = op.status.say(t);
  const pct = percentage(progress);
  return (
    <div className="connection-display">
      {busy ? (
        <p className="stage-line" id="connection-stage">
          {stageLabel(progress?.stage, t, language)} {progress && !hidesFile(progress.stage) ? lastSegment(progress.file) : ''}
        </p>
      ) : null}
      {busy && progress ? (
        pct !== undefined ? <progress max={100} value={pct} aria-labelledby="connection-stage" /> : <progress max={100} aria-labelledby="connection-stage" />
      ) : null}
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
        <p className="alert" id="connection-failure">
          {gameMessage ? '' : `${t.failed}: `}
          <bdi>{redact(failure)}</bdi>
        </p>
      ) : null}
    </div>
  );
}
