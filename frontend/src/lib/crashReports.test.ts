import { describe, expect, it } from 'vitest';
import {
  autoOpenAfterLoad,
  commentEditable,
  formatReportSize,
  isValidContact,
  kindKey,
  putFirst,
  type ReportSummary,
  sendIsRetry,
  stateKey,
} from './crashReports';

const report = (id: string, state: string, extra: Partial<ReportSummary> = {}): ReportSummary => ({
  id,
  eventKind: 'gameCrash',
  occurredAtUnix: 1_700_000_000,
  exitCode: '0xC0000005',
  bytes: 2048,
  dumpBytes: 0,
  state,
  serverReportId: null,
  preview: {},
  ...extra,
});

describe('crash-report list rules', () => {
  it('opens the first unseen unsent report once, marking the whole list seen', () => {
    const list = [report('a', 'submitted'), report('b', 'pending'), report('c', 'draft')];
    const first = autoOpenAfterLoad(list, new Set());
    expect(first.open?.id).toBe('b');
    expect([...first.seen].sort()).toEqual(['a', 'b', 'c']);
    expect(autoOpenAfterLoad(list.filter((r) => r.id !== 'b'), first.seen).open).toBeNull();
    const later = autoOpenAfterLoad([...list, report('d', 'draft')], first.seen);
    expect(later.open?.id).toBe('d');
  });
  it('never opens a sent report by itself', () => {
    const result = autoOpenAfterLoad([report('a', 'submitted')], new Set());
    expect(result.open).toBeNull();
    expect(result.seen.size).toBe(0);
  });
  it('locks the comment outside "draft" and while working', () => {
    expect(commentEditable(report('a', 'draft'), false)).toBe(true);
    expect(commentEditable(report('a', 'draft'), true)).toBe(false);
    for (const state of ['pending', 'submitted', 'pendingDump']) expect(commentEditable(report('a', state), false)).toBe(false);
  });
  it('reads retry for pending or already numbered reports', () => {
    expect(sendIsRetry(report('a', 'pending'))).toBe(true);
    expect(sendIsRetry(report('a', 'pendingDump', { serverReportId: 'R-1' }))).toBe(true);
    expect(sendIsRetry(report('a', 'draft'))).toBe(false);
  });
  it.each([
    ['', true],
    ['a@b.c', true],
    ['player.one@mail.example.org', true],
    ['   ', false],
    [' a@b.c', false],
    ['a@b', false],
    ['a@@b.c', false],
    ['a@b.', false],
    ['@b.c', false],
  ])('contact %j valid: %s', (contact, ok) => {
    expect(isValidContact(contact)).toBe(ok);
  });
  it('labels kinds and states', () => {
    expect(['gameCrash', 'launcherPanic', 'launcherCrash', 'gameUnknown', 'other'].map(kindKey)).toEqual(['crash', 'panic', 'panic', 'uncertain', 'uncertain']);
    expect(['submitted', 'pending', 'draft', 'pendingDump'].map(stateKey)).toEqual(['submitted', 'pending', 'draft', 'draft']);
  });
  it('formats sizes in the interface language', () => {
    expect(formatReportSize(1_048_575, 'en')).toBe('1,024 KiB');
    expect(formatReportSize(1_572_864, 'en')).toBe('1.5 MiB');
    expect(formatReportSize(1_572_864, 'de')).toBe('1,5 MiB');
    expect(formatReportSize(512, 'en')).toBe('0.5 KiB');
  });
  it('puts an announced report first without a duplicate', () => {
    expect(putFirst([report('a', 'draft'), report('b', 'draft')], report('b', 'pending')).map((r) => `${r.id}:${r.state}`)).toEqual(['b:pending', 'a:draft']);
  });
});
