// @vitest-environment happy-dom
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { connectionTexts } from '../i18n/connection';
import { newProfile, type ServerProfile } from '../lib/profiles';
import type { ServerEntry } from '../lib/servers';
import { translateSteamError } from '../lib/steamErrors';
import { fakeNative } from './testPage';
import { useServerOperation, type OperationInputs } from './useServerOperation';

const t = connectionTexts.en;
const form: ServerProfile = { ...newProfile(), name: 'Form', ip: '127.0.0.2', port: 7000 };
const listed: ServerEntry = { id: 'wr', name: 'Whiterun', ip: '127.0.0.1', port: 7777, players: 3, maxPlayers: 40 };

afterEach(() => {
  cleanup();
  localStorage.clear();
  delete window.__NOXAR__;
});

// The hook over a native side that answers `answers`; every call and callback is recorded.
function operation(answers: Record<string, (args: Record<string, unknown>) => unknown>, change: Partial<OperationInputs> = {}) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const native = fakeNative((cmd, args) => {
    calls.push({ cmd, args });
    return answers[cmd]?.(args);
  });
  const seen = { busy: [] as boolean[], targets: [] as ServerProfile[], connected: [] as ServerProfile[] };
  const inputs: OperationInputs = {
    selected: null,
    mode: 'advanced',
    skyrimDir: '',
    language: 'en',
    playerName: '',
    ensureReady: async () => true,
    onBusyChange: (b) => seen.busy.push(b),
    onConnected: (p) => seen.connected.push(p),
    onTarget: (p) => seen.targets.push(p),
    ...change,
  };
  const hook = renderHook((i: OperationInputs) => useServerOperation(i), { initialProps: inputs });
  const status = () => hook.result.current.status.say(t);
  return { hook, calls, seen, native, status, op: () => hook.result.current };
}

const request = (call: { args: Record<string, unknown> }) => call.args.request as Record<string, unknown>;

describe('the server operation', () => {
  it('joins the selected server in player mode, not the form, and reports the launch', async () => {
    const h = operation({ join_server: () => ({ preservedFiles: [{ backupPath: 'C:/b/a.esp' }] }) }, { selected: listed, mode: 'player' });
    await act(() => h.op().run(true, form));
    expect(h.calls.map((c) => c.cmd)).toEqual(['join_server']);
    expect(request(h.calls[0])).toMatchObject({ ip: '127.0.0.1', port: 7777, skyrimDir: null });
    expect(h.seen.targets.map((p) => p.ip)).toEqual(['127.0.0.1']);
    expect(h.seen.connected.map((p) => p.ip)).toEqual(['127.0.0.1']);
    expect(h.seen.busy).toEqual([true, false]);
    expect(h.status()).toBe(t.launched);
    expect(h.op().preserved).toEqual([{ backupPath: 'C:/b/a.esp' }]);
    expect(h.op().splashServer).toBeNull();
  });

  it('prepares the form in advanced mode and counts what it fetched', async () => {
    const h = operation(
      { prepare_server: () => ({ downloadedFiles: 2, cachedFiles: 5, loadOrder: ['a.esp', 'b.esp'] }) },
      { selected: listed, skyrimDir: ' C:/Games/Skyrim ', playerName: ' Lydia ' },
    );
    await act(() => h.op().run(false, form));
    expect(request(h.calls[0])).toMatchObject({ ip: '127.0.0.2', port: 7000, skyrimDir: 'C:/Games/Skyrim', playerName: 'Lydia' });
    expect(h.seen.connected).toEqual([]);
    expect(h.status()).toBe(`${t.ready}: 2 ${t.downloaded}, 5 ${t.cached}. a.esp, b.esp`);
  });

  it.each([
    ['an invalid target', { ip: ' ' }, {}, t.invalid],
    ['the offline selected server in player mode', {}, { mode: 'player', selected: { ...listed, serverStatus: 'offline' } }, t.serverOffline],
    ['the form matching the offline selection', { ip: '127.0.0.1', port: 7777 }, { selected: { ...listed, serverStatus: 'offline' } }, t.serverOffline],
  ] as const)('refuses to join %s without asking the native side', async (_, formChange, change, text) => {
    const h = operation({ join_server: () => ({}) }, change as Partial<OperationInputs>);
    await act(() => h.op().run(true, { ...form, ...formChange }));
    expect(h.calls).toEqual([]);
    expect(h.op().failure).toBe(text);
    expect(h.seen.busy).toEqual([true, false]);
  });

  it('with an offline selection, still prepares it and joins another server of the form', async () => {
    const h = operation({ prepare_server: () => ({}), join_server: () => ({}) }, { selected: { ...listed, serverStatus: 'offline' } });
    await act(() => h.op().run(false, { ...form, ip: '127.0.0.1', port: 7777 }));
    await act(() => h.op().run(true, form));
    expect(h.calls.map((c) => c.cmd)).toEqual(['prepare_server', 'join_server']);
    expect(h.op().failure).toBe('');
  });

  it('stops quietly when the game folder is not ready', async () => {
    const h = operation({ join_server: () => ({}) }, { ensureReady: async () => false });
    await act(() => h.op().run(true, form));
    expect(h.calls).toEqual([]);
    expect(h.op().failure).toBe('');
    expect(h.seen.busy).toEqual([true, false]);
  });

  it('runs one operation at a time', async () => {
    const pending: ((v: unknown) => void)[] = [];
    const h = operation({ prepare_server: () => new Promise((resolve) => pending.push(resolve)), restore_skyrim: () => [] });
    act(() => void h.op().run(false, form));
    await waitFor(() => expect(h.op().busy).toBe(true));
    await waitFor(() => expect(pending).toHaveLength(1));
    await act(() => h.op().run(true, form));
    await act(() => h.op().restore());
    expect(h.calls.map((c) => c.cmd)).toEqual(['prepare_server']);
    await act(async () => pending[0]({}));
    await waitFor(() => expect(h.op().busy).toBe(false));
  });

  it('follows the progress of its own operation and counts each verified file once', async () => {
    const pending: ((v: unknown) => void)[] = [];
    const h = operation({ prepare_server: () => new Promise((resolve) => pending.push(resolve)) });
    act(() => void h.op().run(false, form));
    await waitFor(() => expect(pending).toHaveLength(1));
    const id = request(h.calls[0]).operationId;
    act(() => {
      h.native.emit('server-preparation', { operationId: 'other', stage: 'cached', file: 'x', completed: 0, total: 0 });
      h.native.emit('server-preparation', { operationId: id, stage: 'cached', file: 'a.pex', completed: 0, total: 0 });
      h.native.emit('server-preparation', { operationId: id, stage: 'downloaded', file: 'a.pex', completed: 0, total: 0 });
      h.native.emit('server-preparation', { operationId: id, stage: 'verifying', file: 'b.pex', completed: 0, total: 0 });
    });
    expect(h.op().verifiedFiles).toBe(1);
    expect(h.op().progress).toMatchObject({ stage: 'verifying', file: 'b.pex' });
    await act(async () => pending[0]({}));
    expect(h.native.listening('server-preparation')).toBe(false);
  });

  it('tells what happened to the game of its last join, and only of that one', async () => {
    const h = operation({ join_server: () => ({}) });
    await act(() => h.op().run(true, form));
    const id = request(h.calls[0]).operationId;
    act(() => h.native.emit('game-lifecycle', { operationId: 'older', phase: 'exitedEarly', exitCode: 1 }));
    expect(h.op().failure).toBe('');
    act(() => h.native.emit('game-lifecycle', { operationId: id, phase: 'exitedEarly', exitCode: 3221225477, diagnosticsPath: 'C:/l' }));
    expect(h.op().failure).toBe(`${t.gameExitedWithError} C:/l (${t.exitCode}: 0xC0000005)`);
    expect(h.op().gameMessage).toBe(true);
    act(() => h.native.emit('game-lifecycle', { operationId: id, phase: 'exited', exitCode: 0 }));
    expect([h.op().failure, h.op().gameMessage, h.status()]).toEqual(['', false, t.gameExited]);
  });

  it('shows a failed operation in the language of the page', async () => {
    const h = operation({ join_server: () => Promise.reject(new Error('[STEAM_APP_MISMATCH]')) }, { language: 'de' });
    await act(() => h.op().run(true, form));
    expect(h.op().failure).toBe(translateSteamError('[STEAM_APP_MISMATCH]', 'de'));
    expect(h.op().failure).not.toBe('[STEAM_APP_MISMATCH]');
  });

  it('restores the game folder and lists the files it kept', async () => {
    const h = operation({ restore_skyrim: () => [{ backupPath: 'C:/b/x.esp' }] });
    await act(() => h.op().restore());
    expect(h.calls).toEqual([{ cmd: 'restore_skyrim', args: { skyrimDir: null } }]);
    expect(h.op().preserved).toEqual([{ backupPath: 'C:/b/x.esp' }]);
    expect(h.status()).toBe(t.restored);
  });

  it('imports a server build as the profile to connect to, this machine when no host is given', async () => {
    const h = operation({ import_server_build: () => ({ name: 'Built', ip: '127.0.0.1', port: 7001 }) });
    await act(() => h.op().importBuild('  ', ''));
    expect(h.calls).toEqual([]);
    await act(() => h.op().importBuild('C:/build', ''));
    expect(h.calls).toEqual([{ cmd: 'import_server_build', args: { buildDir: 'C:/build', connectHost: '127.0.0.1' } }]);
    expect(h.seen.targets).toMatchObject([{ name: 'Built', port: 7001 }]);
    expect(h.status()).toBe(t.saved);
  });
});
