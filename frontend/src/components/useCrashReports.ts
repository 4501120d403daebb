import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, invoke, subscribe } from '../bridge';
import { crashTexts } from '../i18n/crash';
import { autoOpenAfterLoad, isValidContact, previewField, putFirst, replaceReport, type ReportSummary } from '../lib/crashReports';
import type { Language } from '../lib/language';

// The crash-report centre's state: the stored reports, the one shown, its draft fields, the
// capture switch and the work on them, kept one at a time.
export function useCrashReports(language: Language) {
  const t = crashTexts[language];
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

  const setBusy = (value: boolean) => {
    workingRef.current = value;
    setWorking(value);
  };

  // The list, from the footer: no report chosen, nothing said yet.
  const openCenter = () => {
    setSelectedId('');
    setError('');
    setMessage('');
    setOpen(true);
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

  // A press while other work runs changes nothing.
  const switchCapture = async (value: boolean) => {
    if (workingRef.current) return;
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

  return {
    reports,
    open,
    selectedId,
    selected,
    capture,
    working,
    draft: { comment, contact, includeDump, setComment, setContact, setIncludeDump },
    message,
    error,
    openCenter,
    openReport,
    close,
    send: () => act('send'),
    exportReport: () => act('export'),
    switchCapture,
    copyId,
  };
}

export type CrashReports = ReturnType<typeof useCrashReports>;
