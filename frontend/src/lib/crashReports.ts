// The crash-report centre's rules, apart from the dialog.

import type { Language } from './language';

export interface ReportSummary {
  id: string;
  eventKind: string;
  occurredAtUnix: number;
  exitCode: string | null;
  bytes: number;
  dumpBytes: number;
  state: string;
  serverReportId: string | null;
  preview: Record<string, unknown>;
}

export type KindKey = 'crash' | 'panic' | 'uncertain';
export type StateKey = 'submitted' | 'pending' | 'draft';

export function kindKey(kind: string): KindKey {
  if (kind === 'gameCrash') return 'crash';
  if (kind === 'launcherPanic' || kind === 'launcherCrash') return 'panic';
  return 'uncertain';
}

export function stateKey(state: string): StateKey {
  return state === 'submitted' ? 'submitted' : state === 'pending' ? 'pending' : 'draft';
}

export const commentEditable = (report: ReportSummary, working: boolean) => !working && report.state === 'draft';

export const sendIsRetry = (report: ReportSummary) => Boolean(report.serverReportId) || report.state === 'pending';

// Empty is fine; otherwise something@something.something without blanks or a second "@".
export function isValidContact(contact: string): boolean {
  return contact === '' || /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(contact);
}

export function formatReportSize(bytes: number, language: Language): string {
  const format = new Intl.NumberFormat(language, { maximumFractionDigits: 1 });
  return bytes >= 1_048_576 ? `${format.format(bytes / 1_048_576)} MiB` : `${format.format(bytes / 1024)} KiB`;
}

// After a list load: the first report not seen yet and not sent opens by itself, and everything
// listed with it counts as seen, so closing it opens nothing else from the same list.
export function autoOpenAfterLoad(list: ReportSummary[], seen: ReadonlySet<string>): { open: ReportSummary | null; seen: Set<string> } {
  const next = new Set(seen);
  const open = list.find((r) => !seen.has(r.id) && r.state !== 'submitted') ?? null;
  if (open) for (const r of list) next.add(r.id);
  return { open, seen: next };
}

export function putFirst(list: ReportSummary[], report: ReportSummary): ReportSummary[] {
  return [report, ...list.filter((r) => r.id !== report.id)];
}

export function replaceReport(list: ReportSummary[], report: ReportSummary): ReportSummary[] {
  return list.map((r) => (r.id === report.id ? report : r));
}

export function previewField(report: ReportSummary, field: 'comment' | 'contact'): string {
  const preview = report.preview && typeof report.preview === 'object' ? report.preview : {};
  const value = (preview as Record<string, unknown>)[field];
  return value === undefined || value === null ? '' : String(value);
}
