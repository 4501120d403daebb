import { describe, expect, it } from 'vitest';
import {
  downloadLine,
  exitCodeSuffix,
  gameOutcome,
  type PreparationProgress,
  splashBarValue,
  splashFileLine,
  splashStep,
  splashTransfer,
} from './progress';

const progress = (stage: string, extra: Partial<PreparationProgress> = {}): PreparationProgress => ({ operationId: 'x', stage, file: 'Data/Scripts/a.pex', completed: 0, total: 0, ...extra });

describe('splash step and numbers', () => {
  it.each([
    [false, '', undefined, 4],
    [true, '', undefined, 0],
    [true, '', progress('manifest'), 0],
    [true, '', progress('steam'), 0],
    [true, '', progress('downloading'), 1],
    [true, '', progress('runtime'), 1],
    [true, '', progress('installing'), 2],
    [true, '', progress('ready'), 3],
    [false, 'boom', progress('downloading'), 1],
    [false, 'boom', undefined, 0],
    [false, 'boom', progress('steam'), 0],
  ])('busy %s, failure %j, %j gives step %d', (busy, failure, p, step) => {
    expect(splashStep(busy, failure, p)).toBe(step);
  });

  // The stages as joins send them: with and without Steam, cached or fetched files, a client
  // package from a folder or fetched from an address, and a join that ends in each stage.
  const joins = [
    ['steam', 'manifest', 'verifying', 'downloading', 'downloaded', 'runtime', 'installing', 'ready'],
    ['manifest', 'verifying', 'cached', 'cached', 'installing', 'ready'],
    ['steam', 'manifest', 'verifying', 'downloading', 'downloading', 'downloaded', 'downloading', 'cached', 'installing', 'ready'],
    ['steam', 'manifest', 'runtime', 'runtime', 'installing', 'ready'],
    ['steam', 'steam', 'manifest', 'manifest'],
  ];
  it.each(joins.map((stages) => [stages.join(' → '), stages]))('steps never go back: %s', (_, stages) => {
    const seen = stages.map((stage) => splashStep(true, '', progress(stage)));
    seen.forEach((step, i) => expect(step).toBeGreaterThanOrEqual(i === 0 ? 0 : seen[i - 1]));
    // Neither the answer nor a failure after any stage unticks a step.
    expect(splashStep(false, '', progress(stages[stages.length - 1]))).toBeGreaterThanOrEqual(seen[seen.length - 1]);
    stages.forEach((stage, i) => expect(splashStep(false, 'boom', progress(stage))).toBe(seen[i]));
  });

  it('shows the file, the wait text, the failure or the status', () => {
    const line = (busy: boolean, failure: string, p?: PreparationProgress) =>
      splashFileLine({ busy, failure, status: 'done', progress: p, waiting: 'wait', activating: 'activating', starting: 'starting' });
    expect(line(true, '', progress('verifying', { file: 'Data\\Meshes\\x.nif' }))).toBe('x.nif');
    expect(line(true, '', progress('verifying', { file: '' }))).toBe('wait');
    expect(line(true, '', progress('manifest'))).toBe('wait');
    // Activation and start name no file: the line says what they do.
    expect(line(true, '', progress('installing', { file: 'Data\\ModA.esp' }))).toBe('activating');
    expect(line(true, '', progress('ready'))).toBe('starting');
    expect(line(false, 'broken', progress('ready'))).toBe('broken');
    expect(line(true, '')).toBe('wait');
    expect(line(false, 'broken', progress('downloading'))).toBe('broken');
    expect(line(false, '')).toBe('done');
  });

  it('computes the bar and the transfer line', () => {
    expect(splashBarValue(false, '', undefined)).toBe(100);
    expect(splashBarValue(true, '', progress('downloading', { total: 0 }))).toBeUndefined();
    expect(splashBarValue(true, '', progress('downloading', { completed: 1, total: 3 }))).toBe(33);
    expect(splashBarValue(true, '', progress('downloading', { completed: 5, total: 3 }))).toBe(100);
    expect(splashBarValue(false, 'x', progress('downloading', { completed: 2, total: 4 }))).toBe(50);
    const p = progress('downloading', { completed: 1572864, total: 10485760 });
    expect(splashTransfer(p, 'en')).toBe('1.5 / 10 MiB');
    expect(splashTransfer(p, 'de')).toBe('1,5 / 10 MiB');
    expect(downloadLine(p)).toBe('15% · 1.5 / 10.0 MiB');
    expect(downloadLine(progress('verifying', { completed: 1, total: 2 }))).toBeUndefined();
    expect(downloadLine(progress('downloading'))).toBeUndefined();
  });
});

describe('game outcome after a join', () => {
  it.each([
    [{ phase: 'exited', exitCode: 0 }, { kind: 'exited' }],
    [{ phase: 'exitedEarly', exitCode: 3221225477, diagnosticsPath: '/l' }, { kind: 'failure', textKey: 'gameExitedWithError', code: 3221225477, path: '/l' }],
    [{ phase: 'exited' }, { kind: 'failure', textKey: 'gameExitedUnknown', path: '' }],
    [{ phase: 'exited', exitCode: -1 }, { kind: 'failure', textKey: 'gameExitedUnknown', path: '' }],
    [{ phase: 'checkFailed', exitCode: 2 }, { kind: 'failure', textKey: 'gameCheckFailed', code: 2, path: '' }],
    [{ phase: 'launchFailed' }, { kind: 'failure', textKey: 'gameNotStarted', path: '' }],
    [{ phase: 'running', exitCode: 1 }, undefined],
  ])('%j', (status, outcome) => {
    expect(gameOutcome(status)).toEqual(outcome);
  });
  it('writes the exit code as eight upper-case hex digits', () => {
    expect(exitCodeSuffix(3221225477, 'Windows exit code')).toBe(' (Windows exit code: 0xC0000005)');
    expect(exitCodeSuffix(1, 'x')).toBe(' (x: 0x00000001)');
  });
});
