import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, invoke, subscribe } from '../bridge';
import { crashTexts } from '../i18n/crash';
import { autoOpenAfterLoad, isValidContact, previewField, putFirst, replaceReport, type ReportSummary } from '../lib/crashReports';
import type { Language } from '../lib/language';
import { useAnnounce } from './useAnnounce';

type Texts = (typeof crashTexts)['en'];

// One piece of work at a time, and the one line said about it: a message or an error, each told
// to a screen reader as it is set.
function useWork(language: Language) {
  const [working, setWorking] = useState(false);
  const [message, setMessageState] = useState('');
  const [error, setErrorState] = useState('');
  const say = useAnnounce(language);
  const setMessage = useCallback(
    (text: string) => {
      setMessageState(text);
      say(text);
    },
    [say],
  );
  const setError = useCallback(
    (text: string) => {
      setErrorState(text);
      say(text, 'assertive');
    },
    [say],
  );
  const workingRef = useRef(false);
  const setBusy = (value: boolean) => {
    workingRef.current = value;
    setWorking(value);
  };
  const work = async (task: () => Promise<void>, onFailure: (failure: unknown) => Promise<void> | void) => {
    setBusy(true);
    setError('');
    try {
      await task();
    } catch (failure) {
      await onFailure(failure);
    } finally {
      setBusy(false);
    }
  };
  return { working, isWorking: () => workingRef.current, message, setMessage, error, setError, work };
}

// What the player adds to a report: a comment, an address to answer to, the memory dump.
function useReportDraft() {
  const [comment, setComment] = useState('');
  const [contact, setContact] = useState('');
  const [includeDump, setIncludeDump] = useState(false);
  // A report shown afresh starts from what it was saved with, without its dump.
  const fill = useCallback((report: ReportSummary) => {
    setComment(previewField(report, 'comment'));
    setContact(previewField(report, 'contact'));
    setIncludeDump(false);
  }, []);
  return { comment, contact, includeDump, setComment, setContact, setIncludeDump, fill };
}

// The stored reports, kept as the native side lists them. A report not seen before and not sent
// is handed to `show` when it arrives or when a list load is told to.
function useStoredReports(language: Language, show: (report: ReportSummary) => void) {
  const [reports, setReports] = useState<ReportSummary[]>([]);
  const seen = useRef<Set<string>>(new Set());
  const openReport = useCallback(
    (report: ReportSummary) => {
      seen.current.add(report.id);
      show(report);
    },
    [show],
  );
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
  return { reports, setReports, loadList, openReport };
}

// The capture switch, as the native side has it; a press while other work runs changes nothing.
function useCaptureSetting(run: ReturnType<typeof useWork>, t: Texts) {
  const [capture, setCapture] = useState(false);
  useEffect(() => {
    invoke('crash_capture_setting').then((v) => setCapture(v === true), () => undefined);
  }, []);
  const switchCapture = async (value: boolean) => {
    if (run.isWorking()) return;
    await run.work(
      async () => {
        await invoke('set_crash_capture', { enabled: value });
        setCapture(value);
        run.setMessage(t.settingSaved);
      },
      () => run.setError(t.unavailable),
    );
  };
  return { capture, switchCapture };
}

// Sends or saves the report; answers what to tell the player.
async function sendOrExport(kind: 'send' | 'export', args: { id: string; comment: string; contact: string; includeDump: boolean }, t: Texts, onSent: (answer: ReportSummary) => void) {
  if (kind === 'export') return `${t.saved} ${String(await invoke('crash_report_export', args))}`;
  const answer = await invoke('crash_report_submit', args);
  onSent(answer);
  return `${t.sent} ${answer.serverReportId ?? ''}`;
}

// The crash-report centre's state: the stored reports, the one shown with its draft, the capture
// switch and the work on them, kept one at a time.
export function useCrashReports(language: Language) {
  const t = crashTexts[language];
  const [open, setOpen] = useState(false);
  const [selectedId, setSelectedId] = useState('');
  const run = useWork(language);
  const { setMessage, setError } = run;
  const draft = useReportDraft();
  const { fill } = draft;
  const show = useCallback(
    (report: ReportSummary) => {
      setSelectedId(report.id);
      fill(report);
      setError('');
      setMessage('');
      setOpen(true);
    },
    [fill, setError, setMessage],
  );
  const stored = useStoredReports(language, show);
  const { capture, switchCapture } = useCaptureSetting(run, t);
  const selected = stored.reports.find((r) => r.id === selectedId);

  const close = async () => {
    if (run.isWorking()) return;
    if (selectedId !== '') {
      try {
        await invoke('crash_report_dismiss', { id: selectedId });
        stored.setReports((list) => list.filter((r) => r.id !== selectedId));
      } catch {
        setError(t.error);
        return;
      }
    }
    setOpen(false);
    setSelectedId('');
  };
  const act = async (kind: 'send' | 'export') => {
    if (!selected || run.isWorking()) return;
    if (!isValidContact(draft.contact)) return setError(t.invalidContact);
    setMessage('');
    const args = { id: selected.id, comment: draft.comment, contact: draft.contact, includeDump: draft.includeDump };
    await run.work(
      async () => setMessage(await sendOrExport(kind, args, t, (answer) => stored.setReports((list) => replaceReport(list, answer)))),
      async (failure) => {
        setError(`${t.error}\n${errorText(failure)}`);
        await stored.loadList(false);
      },
    );
  };
  const copyId = async (id: string) => {
    try {
      await navigator.clipboard.writeText(id);
      setMessage(t.copied);
    } catch {
      setMessage(id);
    }
  };
  // The list, from the footer: no report chosen, nothing said yet.
  const openCenter = () => {
    setSelectedId('');
    setError('');
    setMessage('');
    setOpen(true);
  };

  const { reports, openReport } = stored;
  const { working, message, error } = run;
  const [send, exportReport] = [() => act('send'), () => act('export')];
  return { reports, openReport, open, selectedId, selected, capture, draft, working, message, error, openCenter, close, switchCapture, copyId, send, exportReport };
}

export type CrashReports = ReturnType<typeof useCrashReports>;
