import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { splashTexts } from '../i18n/splash';
import type { Language } from '../lib/language';
import { splashBarValue, splashFileLine, splashStep, splashTransfer, percentage, type PreparationProgress } from '../lib/progress';
import { overallPercent, type OverallProgress } from '../lib/overallProgress';
import { counted } from '../lib/plural';
import { httpsImageUrl } from '../lib/sanitize';
import { initials, useRedact } from './common';
import { useDialogFocus } from './dialogFocus';
import { overallValueText } from './preparationText';

interface Props {
  server: { name?: unknown; bannerUrl?: unknown; iconUrl?: unknown };
  language: Language;
  progress: PreparationProgress | undefined;
  busy: boolean;
  failure: string;
  status: string;
  // The whole run so far, with the files it verified.
  overall: OverallProgress;
  // Gets the focus back when the splash closes.
  returnFocus: HTMLElement | null;
  onClose: () => void;
}

export function ConnectionSplash({ server, language, progress, busy, failure, status, overall, returnFocus, onClose }: Props) {
  const t = splashTexts[language];
  const redact = useRedact(language);
  const [bannerFailed, setBannerFailed] = useState(false);
  const [iconFailed, setIconFailed] = useState(false);
  const card = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const busyRef = useRef(busy);
  busyRef.current = busy;

  const returnRef = useRef(returnFocus);
  // Declared before the focus rule, so the page is no longer inert when the focus goes back to it.
  useLayoutEffect(() => {
    const root = document.getElementById('root');
    const wasInert = root?.inert ?? false;
    const overflow = document.body.style.overflow;
    if (root) root.inert = true;
    document.body.style.overflow = 'hidden';
    return () => {
      if (root) root.inert = wasInert;
      document.body.style.overflow = overflow;
    };
  }, []);
  const { onKeyDown } = useDialogFocus(card, 'splash', {
    onEscape: () => {
      if (!busyRef.current) closeRef.current();
    },
    afterClose: () => returnRef.current,
  });

  // A join that failed leaves the player on the way back.
  const failed = !busy && failure !== '';
  useEffect(() => {
    if (failed) closeButton.current?.focus();
  }, [failed]);

  const step = splashStep(busy, failure, progress);
  const finished = !busy && failure === '';
  const overallValue = overallPercent(overall, finished);
  const bar = splashBarValue(busy, failure, progress);
  const pct = percentage(progress);
  const banner = bannerFailed ? undefined : httpsImageUrl(server.bannerUrl);
  const icon = iconFailed ? undefined : httpsImageUrl(server.iconUrl);
  const name = String(server.name ?? '');
  const steps = [t.discovery, t.files, t.activation, t.start];
  const locale = language;

  return createPortal(
    <div className="splash-layer">
      <div
        className="splash-card"
        role="dialog"
        aria-modal="true"
        aria-labelledby="splash-joining splash-name"
        aria-describedby="splash-preparing"
        tabIndex={-1}
        ref={card}
        onKeyDown={onKeyDown}
        id="splash"
      >
        <span className="sr-only" id="splash-joining">
          {t.joining}
        </span>
        <div className="splash-art">
          <img
            src={banner ?? '/skyrim-landscape.jpg'}
            alt=""
            referrerPolicy="no-referrer"
            onError={() => {
              if (banner) setBannerFailed(true);
            }}
          />
          <div className="splash-shade" />
          <span className="brand-lettering">Noxhold</span>
        </div>
        <div className="splash-body">
          <p className="eyebrow">{t.title}</p>
          <div className="splash-server">
            <span className="server-emblem large">
              {icon ? <img src={icon} alt="" referrerPolicy="no-referrer" onError={() => setIconFailed(true)} /> : initials(name)}
            </span>
            <div>
              <h2 id="splash-name">
                <bdi>{name}</bdi>
              </h2>
              <p className="muted" id="splash-preparing">
                {t.preparing}
              </p>
            </div>
          </div>
          <ol className="splash-steps" role="list" aria-label={t.preparing}>
            {steps.map((label, i) => {
              const complete = i < step;
              const current = i === step && busy;
              return (
                <li key={label} role="listitem" className={complete ? 'complete' : current ? 'current' : ''} aria-current={current ? 'step' : undefined}>
                  <span className="step-mark" aria-hidden="true">
                    {complete ? '✓' : i + 1}
                  </span>
                  {label}
                </li>
              );
            })}
          </ol>
          <div
            className="overall-bar"
            id="splash-overall"
            role="progressbar"
            aria-label={t.overall}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={overallValue}
            aria-valuetext={overallValueText(overall, finished, language)}
          >
            <span style={{ width: `${overallValue}%` }} />
          </div>
          <div className="splash-download">
            <div className="splash-download-head">
              <strong>{t.current}</strong>
              <span id="splash-verified">
                {counted(overall.verified.length, 'verified', t, language)}
              </span>
            </div>
            <p className="splash-file" id="splash-file">
              <bdi>{redact(splashFileLine({ busy, failure, status, progress, waiting: t.waiting, activating: t.activating, starting: t.starting }))}</bdi>
            </p>
            {bar !== undefined ? <progress max={100} value={bar} aria-label={t.current} /> : <progress max={100} aria-label={t.current} />}
            <div className="splash-transfer">
              {busy && progress?.stage === 'downloading' ? (
                <span>
                  {splashTransfer(progress, locale)} <span>{pct !== undefined ? `${pct}%` : '…'}</span>
                </span>
              ) : null}
              {failure !== '' ? (
                <strong className="danger" id="splash-failed">
                  {t.failed}
                </strong>
              ) : null}
            </div>
          </div>
          <div className="splash-footer">
            <p className="muted">{t.hint}</p>
            {!busy ? (
              <button type="button" className="btn-join" id="splash-close" ref={closeButton} onClick={onClose}>
                {t.close}
              </button>
            ) : null}
          </div>
        </div>
      </div>
    </div>,
    document.body,
  );
}
