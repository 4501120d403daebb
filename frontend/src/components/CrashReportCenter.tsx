import { useCallback, useContext, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { errorText, invoke, subscribe } from '../bridge';
import { crashTexts } from '../i18n/crash';
import {
  autoOpenAfterLoad,
  commentEditable,
  formatReportSize,
  isValidContact,
  kindKey,
  previewField,
  putFirst,
  replaceReport,
  sendIsRetry,
  stateKey,
  type ReportSummary,
} from '../lib/crashReports';
import type { Language } from '../lib/language';
import { redactForStreamer } from '../lib/redact';
import { StreamerModeContext, WorkButton } from './common';
import { useDialogFocus } from './dialogFocus';

export function CrashReportCenter({ language }: { language: Language }) {
  const t = crashTexts[language];
  const streamer = useContext(StreamerModeContext);
  const [reports, setReports] = useState<ReportSummary[]>([]);
  const [open, setOpen] = useState(false);
  const [selectedId, setSelectedId] = useState('');
  const [capture, setCapture] = useState(false);
  const [includeDump, setIncludeDump] = useState(false);
  const [working, setWorking] = useState(false);
  const [comment, setComment] = useState('');
  const [contact, setContact] = useState('');
  const [message, setMessage] = useState('');
  const [error, setError] = useState('');
  const seen = useRef<Set<string>>(new Set());
  const workingRef = useRef(false);
  const cardRef = useRef<HTMLDivElement>(null);
  const redact = (text: string) => redactForStreamer(text, streamer, language);

  const openReport = useCallback((report: ReportSummary) => {
    seen.current.add(report.id);
    setSelectedId(report.id);
    setComment(previewField(report, 'comment'));
    setContact(previewField(report, 'contact'));
    setIncludeDump(false);
    setError('');
    setMessage('');
    setOpen(true);
  }, []);

  const loadList = useCallback(
    (autoOpen: boolean) =>
      invoke('crash_reports_list').then(
        (list) => {
          if (!Array.isArray(list)) return;
          setReports(list);
          if (!autoOpen) return;
          const result = autoOpenAfterLoad(list, seen.current);
          seen.current = result.seen;
          if (result.open) openReport(result.open);
        },
        () => undefined,
      ),
    [openReport],
  );

  useEffect(() => {
    invoke('set_crash_report_language', { language }).catch(() => undefined);
  }, [language]);

  useEffect(() => {
    invoke('crash_capture_setting').then((v) => setCapture(v === true), () => undefined);
    void loadList(true);
    const offReady = subscribe<ReportSummary>('crash-report-ready', (report) => {
      if (!report || typeof report.id !== 'string') return;
      setReports((list) => putFirst(list, report));
      openReport(report);
    });
    const offUpdated = subscribe<unknown>('crash-reports-updated', () => void loadList(true));
    return () => {
      offReady();
      offUpdated();
    };
  }, [loadList, openReport]);

  const selected = reports.find((r) => r.id === selectedId);

  const { isTop, onKeyDown } = useDialogFocus(cardRef, 'crash', { open, onEscape: () => void close() });
  // Another report shown in the open card starts again from its top.
  useLayoutEffect(() => {
    if (open && isTop) cardRef.current?.focus();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedId]);

  const setBusy = (value: boolean) => {
    workingRef.current = value;
    setWorking(value);
  };

  const close = async () => {
    if (workingRef.current) return;
    if (selectedId !== '') {
      try {
        await invoke('crash_report_dismiss', { id: selectedId });
        setReports((list) => list.filter((r) => r.id !== selectedId));
      } catch {
        setError(t.error);
        return;
      }
    }
    setOpen(false);
    setSelectedId('');
  };

  const act = async (kind: 'send' | 'export') => {
    if (!selected || workingRef.current) return;
    if (!isValidContact(contact)) {
      setError(t.invalidContact);
      return;
    }
    setBusy(true);
    setError('');
    setMessage('');
    const args = { id: selected.id, comment, contact, includeDump };
    try {
      if (kind === 'send') {
        const answer = await invoke('crash_report_submit', args);
        setReports((list) => replaceReport(list, answer));
        setMessage(`${t.sent} ${answer.serverReportId ?? ''}`);
      } else {
        const path = await invoke('crash_report_export', args);
        setMessage(`${t.saved} ${String(path)}`);
      }
    } catch (failure) {
      setError(`${t.error}\n${errorText(failure)}`);
      await loadList(false);
    } finally {
      setBusy(false);
    }
  };

  const switchCapture = async (value: boolean) => {
    setBusy(true);
    setError('');
    try {
      await invoke('set_crash_capture', { enabled: value });
      setCapture(value);
      setMessage(t.settingSaved);
    } catch {
      setError(t.unavailable);
    } finally {
      setBusy(false);
    }
  };

  const copyId = async (id: string) => {
    try {
      await navigator.clipboard.writeText(id);
      setMessage(t.copied);
    } catch {
      setMessage(id);
    }
  };

  const date = (unix: number) =>
    new Intl.DateTimeFormat(language, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(unix * 1000));

  const footerLabel = reports.length > 0 ? `${t.center} (${reports.length})` : t.center;
  const heading = !selected ? t.center : selected.eventKind === 'gameCrash' ? t.title : t.launcher;

  return (
    <>
      <button
        type="button"
        className="text-button crash-center-button"
        id="crash-center"
        onClick={() => {
          setSelectedId('');
          setError('');
          setMessage('');
          setOpen(true);
        }}
      >
        {footerLabel}
      </button>
      {open
        ? createPortal(
            <div className="modal-backdrop crash-backdrop">
              <div
                className="modal crash-card"
                role="dialog"
                aria-modal="true"
                aria-labelledby="crash-heading"
                tabIndex={-1}
                ref={cardRef}
                onKeyDown={onKeyDown}
              >
                <p className="eyebrow">NOXHOLD</p>
                <h2 id="crash-heading">{heading}</h2>
                {selected ? (
                  <div className="crash-report" data-report={selected.id}>
                    {selected.eventKind.endsWith('Unknown') ? <p>{t.unknown}</p> : null}
                    <p>{t.intro}</p>
                    <p className="muted">{t.content}</p>
                    <dl className="crash-facts">
                      <dt>{t.date}</dt>
                      <dd>{date(selected.occurredAtUnix)}</dd>
                      <dt>{t.code}</dt>
                      <dd>{selected.exitCode ?? '—'}</dd>
                      <dt>{t.size}</dt>
                      <dd>{formatReportSize(selected.bytes, language)}</dd>
                      <dt>{t.dumpSize}</dt>
                      <dd>{selected.dumpBytes > 0 ? formatReportSize(selected.dumpBytes, language) : '—'}</dd>
                    </dl>
                    <p className="muted">{t.privacy}</p>
                    <label className="field">
                      <span>{t.comment}</span>
                      <textarea
                        id="crash-comment"
                        rows={3}
                        maxLength={2000}
                        value={comment}
                        disabled={!commentEditable(selected, working)}
                        onChange={(e) => setComment(e.target.value)}
                      />
                    </label>
                    <label className="field">
                      <span>{t.contact}</span>
                      <input
                        id="crash-contact"
                        type={streamer ? 'password' : 'email'}
                        autoComplete={streamer ? 'off' : 'email'}
                        maxLength={254}
                        value={contact}
                        disabled={!commentEditable(selected, working)}
                        onChange={(e) => setContact(e.target.value)}
                      />
                    </label>
                    {selected.dumpBytes > 0 ? (
                      <>
                        <label className="check">
                          <input type="checkbox" checked={includeDump} disabled={working} onChange={(e) => setIncludeDump(e.target.checked)} />
                          {t.dump} ({formatReportSize(selected.dumpBytes, language)})
                        </label>
                        <p className="muted">{t.dumpHint}</p>
                      </>
                    ) : (
                      <p className="muted">{t.noDump}</p>
                    )}
                    <details className="crash-preview">
                      <summary>{t.preview}</summary>
                      <pre id="crash-preview">{redact(JSON.stringify(selected.preview, null, 2) ?? '')}</pre>
                    </details>
                    {selected.serverReportId ? (
                      <p>
                        {t.sent} <code>{selected.serverReportId}</code>{' '}
                        <WorkButton className="text-button" working={working} onClick={() => void copyId(selected.serverReportId ?? '')}>
                          {t.id}
                        </WorkButton>
                      </p>
                    ) : null}
                    <div className="button-row">
                      <WorkButton className="btn-join" id="crash-send" working={working} onClick={() => void act('send')}>
                        {working ? t.busy : sendIsRetry(selected) ? t.retry : t.send}
                      </WorkButton>
                      <WorkButton className="btn-refresh" id="crash-export" working={working} onClick={() => void act('export')}>
                        {t.export}
                      </WorkButton>
                      <WorkButton className="btn-refresh" id="crash-close" working={working} onClick={() => void close()}>
                        {t.close}
                      </WorkButton>
                    </div>
                  </div>
                ) : reports.length === 0 ? (
                  <p className="muted" id="crash-empty">{t.empty}</p>
                ) : (
                  <ul className="crash-list" role="list">
                    {reports.map((r) => (
                      <li key={r.id} role="listitem">
                        <button type="button" className="crash-entry" data-report={r.id} onClick={() => openReport(r)}>
                          <span>
                            {t[kindKey(r.eventKind)]} · {r.exitCode ?? '—'}
                          </span>
                          <span className="muted">
                            {date(r.occurredAtUnix)} · {t[stateKey(r.state)]}
                          </span>
                          <span>{t.report} →</span>
                        </button>
                      </li>
                    ))}
                  </ul>
                )}
                <label className="check crash-capture">
                  {/* Switched while working it keeps the focus; a press meanwhile changes nothing. */}
                  <input
                    type="checkbox"
                    id="crash-capture"
                    checked={capture}
                    aria-disabled={working ? true : undefined}
                    onChange={(e) => {
                      if (!workingRef.current) void switchCapture(e.target.checked);
                    }}
                  />
                  {t.settings}
                </label>
                <p className="muted">{t.settingsHint}</p>
                {message ? (
                  <p role="status" id="crash-message">
                    {redact(message)}
                  </p>
                ) : null}
                {error ? (
                  <p role="alert" className="alert" id="crash-error">
                    {redact(error)}
                  </p>
                ) : null}
                {!selected ? (
                  <div className="button-row">
                    <WorkButton className="btn-refresh" id="crash-close" working={working} onClick={() => void close()}>
                      {t.close}
                    </WorkButton>
                  </div>
                ) : null}
              </div>
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
