import { useLayoutEffect, useRef } from 'react';
import { createPortal } from 'react-dom';
import { crashTexts } from '../i18n/crash';
import type { Language } from '../lib/language';
import { useRedact } from './common';
import { CloseButton, ReportDetails, ReportList } from './CrashReportParts';
import { useDialogFocus } from './dialogFocus';
import { useCrashReports } from './useCrashReports';

export function CrashReportCenter({ language }: { language: Language }) {
  const t = crashTexts[language];
  const redact = useRedact(language);
  const center = useCrashReports(language);
  const { open, selected, working, message, error } = center;
  const cardRef = useRef<HTMLDivElement>(null);

  const { isTop, onKeyDown } = useDialogFocus(cardRef, 'crash', { open, onEscape: () => void center.close() });
  // Another report shown in the open card starts again from its top.
  useLayoutEffect(() => {
    if (open && isTop) cardRef.current?.focus();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [center.selectedId]);

  const footerLabel = center.reports.length > 0 ? `${t.center} (${center.reports.length})` : t.center;
  const heading = !selected ? t.center : selected.eventKind === 'gameCrash' ? t.title : t.launcher;

  const card = (
    <div className="modal-backdrop crash-backdrop">
      <div
        className="modal crash-card"
        role="dialog"
        aria-modal="true"
        aria-labelledby="crash-heading"
        aria-describedby={selected ? 'crash-intro' : center.reports.length === 0 ? 'crash-empty' : undefined}
        tabIndex={-1}
        ref={cardRef}
        onKeyDown={onKeyDown}
      >
        <p className="eyebrow">NOXHOLD</p>
        <h2 id="crash-heading">{heading}</h2>
        {selected ? <ReportDetails center={center} report={selected} language={language} /> : <ReportList center={center} language={language} />}
        <label className="check crash-capture">
          {/* Switched while working it keeps the focus; a press meanwhile changes nothing. */}
          <input
            type="checkbox"
            id="crash-capture"
            checked={center.capture}
            aria-disabled={working ? true : undefined}
            onChange={(e) => void center.switchCapture(e.target.checked)}
          />
          {t.settings}
        </label>
        <p className="muted">{t.settingsHint}</p>
        {message ? (
          <p id="crash-message">
            {redact(message)}
          </p>
        ) : null}
        {error ? (
          <p className="alert" id="crash-error">
            {redact(error)}
          </p>
        ) : null}
        {!selected ? (
          <div className="button-row">
            <CloseButton center={center} t={t} />
          </div>
        ) : null}
      </div>
    </div>
  );

  return (
    <>
      <button type="button" className="text-button crash-center-button" id="crash-center" onClick={center.openCenter}>
        {footerLabel}
      </button>
      {open ? createPortal(card, document.body) : null}
    </>
  );
}
