// @vitest-environment happy-dom
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { crashTexts } from '../i18n/crash';
import type { ReportSummary } from '../lib/crashReports';
import { fakeNative } from './testPage';
import { useCrashReports } from './useCrashReports';

const t = crashTexts.en;
const report = (id: string, change: Partial<ReportSummary> = {}): ReportSummary => ({
  id,
  eventKind: 'gameCrash',
  occurredAtUnix: 1_800_000_000,
  exitCode: null,
  bytes: 10,
  dumpBytes: 0,
  state: 'draft',
  serverReportId: null,
  preview: {},
  ...change,
});

afterEach(() => {
  cleanup();
  delete window.__NOXAR__;
});

type Answer = (args: Record<string, unknown>) => unknown;

// The hook over a native side that answers `answers` (a throwing answer refuses the call); every
// call is recorded.
async function centre(answers: Record<string, Answer>) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const native = fakeNative((cmd, args) => {
    calls.push({ cmd, args });
    const answer = answers[cmd];
    if (!answer) return null;
    try {
      return answer(args);
    } catch (error) {
      return Promise.reject(error);
    }
  });
  const hook = renderHook(() => useCrashReports('en'));
  await waitFor(() => expect(calls.some((c) => c.cmd === 'crash_reports_list')).toBe(true));
  await act(async () => undefined);
  const commands = (name: string) => calls.filter((c) => c.cmd === name);
  return { hook, native, commands, now: () => hook.result.current };
}

describe('the crash-report centre', () => {
  it('opens the first unsent report of the list with its draft, and a new one when it is ready', async () => {
    const stored = report('r1', { preview: { comment: 'it froze', contact: 'a@b.cd' } });
    const c = await centre({ crash_reports_list: () => [report('r0', { state: 'submitted' }), stored], crash_capture_setting: () => true });
    expect(c.now()).toMatchObject({ open: true, selectedId: 'r1', capture: true });
    expect(c.now().draft).toMatchObject({ comment: 'it froze', contact: 'a@b.cd', includeDump: false });
    act(() => c.native.emit('crash-report-ready', report('r2')));
    expect(c.now().reports.map((r) => r.id)).toEqual(['r2', 'r0', 'r1']);
    expect(c.now().selected?.id).toBe('r2');
    // A malformed event is not a report.
    act(() => c.native.emit('crash-report-ready', { id: 7 }));
    expect(c.now().reports).toHaveLength(3);
  });

  it('dismisses the shown report on close, and stays open when the dismissal fails', async () => {
    let refuse = true;
    const c = await centre({
      crash_reports_list: () => [report('r1'), report('r2')],
      crash_report_dismiss: () => {
        if (refuse) throw new Error('locked');
        return null;
      },
    });
    await act(() => c.now().close());
    expect(c.now()).toMatchObject({ open: true, selectedId: 'r1', error: t.error });
    refuse = false;
    await act(() => c.now().close());
    expect(c.now()).toMatchObject({ open: false, selectedId: '' });
    expect(c.now().reports.map((r) => r.id)).toEqual(['r2']);
    // The list alone closes without dismissing anything.
    act(() => c.now().openCenter());
    await act(() => c.now().close());
    expect(c.commands('crash_report_dismiss').map((d) => d.args.id)).toEqual(['r1', 'r1']);
    expect(c.now().open).toBe(false);
  });

  it('refuses to send with a contact that is no address, and sends the draft as written', async () => {
    const c = await centre({
      crash_reports_list: () => [report('r1', { dumpBytes: 4096 })],
      crash_report_submit: () => report('r1', { state: 'submitted', serverReportId: 'NX-42' }),
    });
    act(() => c.now().draft.setContact('not an address'));
    await act(() => c.now().send());
    expect(c.now().error).toBe(t.invalidContact);
    expect(c.commands('crash_report_submit')).toEqual([]);
    act(() => {
      c.now().draft.setContact('player@example.com');
      c.now().draft.setComment('after loading a save');
      c.now().draft.setIncludeDump(true);
    });
    await act(() => c.now().send());
    expect(c.commands('crash_report_submit').map((s) => s.args)).toEqual([
      { id: 'r1', comment: 'after loading a save', contact: 'player@example.com', includeDump: true },
    ]);
    expect(c.now()).toMatchObject({ error: '', message: `${t.sent} NX-42`, working: false });
    expect(c.now().selected?.state).toBe('submitted');
  });

  it('reloads the list without opening anything after a failed export', async () => {
    const c = await centre({
      crash_reports_list: () => [report('r1'), report('r3')],
      crash_report_export: () => {
        throw new Error('disk full');
      },
    });
    await act(() => c.now().exportReport());
    expect(c.now().error).toBe(`${t.error}\ndisk full`);
    expect(c.commands('crash_reports_list')).toHaveLength(2);
    expect(c.now()).toMatchObject({ selectedId: 'r1', working: false });
  });

  it.each([
    ['saved', () => null, { capture: true, message: t.settingSaved, error: '' }],
    ['refused', () => { throw new Error('no helper'); }, { capture: false, message: '', error: t.unavailable }],
  ] as [string, Answer, object][])('switches the capture only when the switch is %s', async (_, answer, expected) => {
    const c = await centre({ crash_reports_list: () => [], set_crash_capture: answer });
    await act(() => c.now().switchCapture(true));
    expect(c.now()).toMatchObject({ ...expected, working: false });
    expect(c.commands('set_crash_capture').map((s) => s.args)).toEqual([{ enabled: true }]);
  });

  it('starts nothing else while one piece of work runs', async () => {
    let finish: (value: unknown) => void = () => undefined;
    const c = await centre({ crash_reports_list: () => [report('r1')], crash_report_export: () => new Promise((resolve) => (finish = resolve)) });
    let exported: Promise<void> = Promise.resolve();
    act(() => void (exported = c.now().exportReport()));
    expect(c.now().working).toBe(true);
    await act(async () => {
      await c.now().switchCapture(true);
      await c.now().send();
      await c.now().close();
    });
    expect(c.commands('set_crash_capture')).toEqual([]);
    expect(c.commands('crash_report_submit')).toEqual([]);
    expect(c.commands('crash_report_dismiss')).toEqual([]);
    await act(async () => {
      finish('C:/exports/r1');
      await exported;
    });
    expect(c.now()).toMatchObject({ working: false, open: true, message: `${t.saved} C:/exports/r1` });
  });
});
