import { useContext, useState } from 'react';
import { crashTexts } from '../i18n/crash';
import { commentEditable, formatReportSize, kindKey, sendIsRetry, stateKey, type ReportSummary } from '../lib/crashReports';
import type { Language } from '../lib/language';
import { StreamerModeContext, useRedact, WorkButton } from './common';
import type { CrashReports } from './useCrashReports';

type Texts = (typeof crashTexts)['en'];

const reportDate = (unix: number, language: Language) =>
  new Intl.DateTimeFormat(language, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(unix * 1000));

export function CloseButton({ center, t }: { center: CrashReports; t: Texts }) {
  return (
    <WorkButton className="btn-refresh" id="crash-close" working={center.working} onClick={() => void center.close()}>
      {t.close}
    </WorkButton>
  );
}

export function ReportList({ center, language }: { center: CrashReports; language: Language }) {
  const t = crashTexts[language];
  if (center.reports.length === 0) {
    return (
      <p className="muted" id="crash-empty">
        {t.empty}
      </p>
    );
  }
  return (
    <ul className="crash-list" role="list">
      {center.reports.map((r) => (
        <li key={r.id} role="listitem">
          <button type="button" className="crash-entry" data-report={r.id} onClick={() => center.openReport(r)}>
            <span>
              {t[kindKey(r.eventKind)]} · {r.exitCode ?? '—'}
            </span>
            <span className="muted">
              {reportDate(r.occurredAtUnix, language)} · {t[stateKey(r.state)]}
            </span>
            <span>{t.report} →</span>
          </button>
        </li>
      ))}
    </ul>
  );
}

function ReportFacts({ report, language, t }: { report: ReportSummary; language: Language; t: Texts }) {
  return (
    <dl className="crash-facts">
      <dt>{t.date}</dt>
      <dd>{reportDate(report.occurredAtUnix, language)}</dd>
      <dt>{t.code}</dt>
      <dd>{report.exitCode ?? '—'}</dd>
      <dt>{t.size}</dt>
      <dd>{formatReportSize(report.bytes, language)}</dd>
      <dt>{t.dumpSize}</dt>
      <dd>{report.dumpBytes > 0 ? formatReportSize(report.dumpBytes, language) : '—'}</dd>
    </dl>
  );
}

// What the player adds before sending: a comment, an address to answer to, the memory dump.
function ReportDraft({ center, report, language, t }: { center: CrashReports; report: ReportSummary; language: Language; t: Texts }) {
  const streamer = useContext(StreamerModeContext);
  const { draft, working } = center;
  return (
    <>
      <label className="field">
        <span id="crash-comment-label">{t.comment}</span>
        <textarea
          id="crash-comment"
          aria-labelledby="crash-comment-label"
          rows={3}
          maxLength={2000}
          value={draft.comment}
          disabled={!commentEditable(report, working)}
          onChange={(e) => draft.setComment(e.target.value)}
        />
      </label>
      <label className="field">
        <span id="crash-contact-label">{t.contact}</span>
        <input
          id="crash-contact"
          aria-labelledby="crash-contact-label"
          type={streamer ? 'password' : 'email'}
          autoComplete={streamer ? 'off' : 'email'}
          maxLength={254}
          value={draft.contact}
          disabled={!commentEditable(report, working)}
          onChange={(e) => draft.setContact(e.target.value)}
        />
      </label>
      {report.dumpBytes > 0 ? (
        <>
          <label className="check">
            <input type="checkbox" checked={draft.includeDump} disabled={working} onChange={(e) => draft.setIncludeDump(e.target.checked)} />
            {t.dump} ({formatReportSize(report.dumpBytes, language)})
          </label>
          <p className="muted">{t.dumpHint}</p>
        </>
      ) : (
        <p className="muted">{t.noDump}</p>
      )}
    </>
  );
}

// The report as it would be sent, behind a button that says whether it is shown.
function BasisReport({ report, language, t }: { report: ReportSummary; language: Language; t: Texts }) {
  const redact = useRedact(language);
  const [shown, setShown] = useState(false);
  return (
    <div className="crash-preview">
      <button type="button" className="text-button" id="crash-preview-toggle" aria-expanded={shown} aria-controls="crash-preview" onClick={() => setShown((s) => !s)}>
        {t.preview}
      </button>
      <pre id="crash-preview" role="region" aria-labelledby="crash-preview-toggle" hidden={!shown}>
        {redact(JSON.stringify(report.preview, null, 2) ?? '')}
      </pre>
    </div>
  );
}

export function ReportDetails({ center, report, language }: { center: CrashReports; report: ReportSummary; language: Language }) {
  const t = crashTexts[language];
  const { working } = center;
  return (
    <div className="crash-report" data-report={report.id}>
      {report.eventKind.endsWith('Unknown') ? <p>{t.unknown}</p> : null}
      <p id="crash-intro">{t.intro}</p>
      <p className="muted">{t.content}</p>
      <ReportFacts report={report} language={language} t={t} />
      <p className="muted">{t.privacy}</p>
      <ReportDraft center={center} report={report} language={language} t={t} />
      <BasisReport key={report.id} report={report} language={language} t={t} />
      {report.serverReportId ? (
        <p>
          {t.sent} <code>{report.serverReportId}</code>{' '}
          <WorkButton className="text-button" working={working} onClick={() => void center.copyId(report.serverReportId ?? '')}>
            {t.id}
          </WorkButton>
        </p>
      ) : null}
      <div className="button-row">
        <WorkButton className="btn-join" id="crash-send" working={working} onClick={() => void center.send()}>
          {working ? t.busy : sendIsRetry(report) ? t.retry : t.send}
        </WorkButton>
        <WorkButton className="btn-refresh" id="crash-export" working={working} onClick={() => void center.exportReport()}>
          {t.export}
        </WorkButton>
        <CloseButton center={center} t={t} />
      </div>
    </div>
  );
}
