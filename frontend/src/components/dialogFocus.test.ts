// @vitest-environment happy-dom
import { cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { createElement as h, type ReactNode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import type { GameFolder } from '../gameFolder';
import type { ReportSummary } from '../lib/crashReports';
import { CrashReportCenter } from './CrashReportCenter';
import { SetupDialogs } from './SetupDialogs';
import { fakeNative, setupFolder } from './testPage';

afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
  delete window.__NOXAR__;
});

const folder = setupFolder;

const report: ReportSummary = {
  id: 'r1',
  eventKind: 'launcherCrash',
  occurredAtUnix: 1_800_000_000,
  exitCode: null,
  bytes: 2048,
  dumpBytes: 0,
  state: 'draft',
  serverReportId: null,
  preview: {},
};

// The start-up crash report: the list answers with one unseen report, which opens by itself.
function answerCrashReports(dismissed: string[]) {
  fakeNative((cmd, args) => {
    if (cmd === 'crash_reports_list') return dismissed.length > 0 ? [] : [report];
    if (cmd === 'crash_report_dismiss') {
      dismissed.push(String(args.id));
      return null;
    }
    if (cmd === 'crash_capture_setting') return false;
    return null;
  });
}

const page = (f: GameFolder, crash: boolean, extra: ReactNode = null) =>
  h('div', null, extra, crash ? h(CrashReportCenter, { language: 'en' }) : null, h(SetupDialogs, { folder: f, language: 'en' }));
const key = (k: string, shiftKey = false) => fireEvent.keyDown(document.activeElement!, { key: k, shiftKey });
const crashCard = () => document.querySelector<HTMLElement>('.crash-card');

describe('only the top dialog holds the focus', () => {
  it.each([
    ['the crash report opens over the set-up dialog', true],
    ['the set-up dialog opens under an open crash report', false],
  ])('%s: Tab and Escape belong to the crash report, then the set-up dialog takes the focus back', async (_, setupFirst) => {
    const dismissed: string[] = [];
    answerCrashReports(dismissed);
    const { rerender } = render(page(folder({ setupOpen: setupFirst }), false));
    if (setupFirst) document.getElementById('setup-path')!.focus();
    rerender(page(folder({ setupOpen: setupFirst }), true));
    await waitFor(() => expect(crashCard()).not.toBeNull());
    rerender(page(folder({ setupOpen: true }), true));

    const setup = document.getElementById('setup-dialog')!;
    expect(crashCard()!.contains(document.activeElement)).toBe(true);
    expect(setup.inert).toBe(true);
    for (let i = 0; i < 12; i++) {
      key('Tab', i % 3 === 0);
      expect(crashCard()!.contains(document.activeElement)).toBe(true);
    }

    // Keys that reach the lower dialog do nothing there.
    fireEvent.keyDown(setup, { key: 'Tab' });
    expect(crashCard()!.contains(document.activeElement)).toBe(true);

    key('Escape');
    await waitFor(() => expect(crashCard()).toBeNull());
    expect(dismissed).toEqual(['r1']);
    expect(setup.inert).toBe(false);
    expect(setup.contains(document.activeElement)).toBe(true);
    if (setupFirst) expect(document.activeElement?.id).toBe('setup-path');
    key('Tab');
    expect(setup.contains(document.activeElement)).toBe(true);
  });

  it('"Skyrim not found" focuses its button, so Enter answers it', () => {
    const { rerender } = render(page(folder({ setupOpen: true }), false));
    rerender(page(folder({ setupOpen: true, missingOpen: true }), false));
    expect(document.activeElement?.textContent).toBe('Choose path again');
    expect(document.getElementById('setup-dialog')!.inert).toBe(true);
  });

  it('gives the focus to the server search once the game folder is saved', () => {
    const search = h('input', { id: 'browser-search', type: 'search' });
    const { rerender } = render(page(folder({ setupOpen: true }), false, search));
    expect(document.activeElement?.id).toBe('setup-dialog');
    rerender(page(folder({}), false, search));
    expect(document.activeElement?.id).toBe('browser-search');
  });
});
