// What the connection display and the splash make of a preparation's progress and of a game's
// lifecycle.

export interface PreparationProgress {
  operationId: string;
  stage: string;
  file?: string | null;
  completed?: number | null;
  total?: number | null;
}

export interface GameStatus {
  operationId?: string | null;
  phase: string;
  exitCode?: number | null;
  diagnosticsPath?: string | null;
}

export function lastSegment(file: string | null | undefined): string {
  const parts = String(file ?? '').split(/[/\\]/);
  return parts[parts.length - 1] ?? '';
}

// Percentage of a progress, or undefined while unknown.
export function percentage(progress: PreparationProgress | undefined): number | undefined {
  if (!progress) return undefined;
  const total = Number(progress.total ?? 0);
  const completed = Number(progress.completed ?? 0);
  if (!(total > 0)) return undefined;
  return Math.min(100, Math.max(0, Math.round((completed / total) * 100)));
}

// Splash: the index of the current step of discovery, files, activation and start. The Steam
// sign-in comes before the manifest, so it belongs to discovering the server: counted as files,
// the first step would be ticked during sign-in and unticked again when the manifest is read.
export function splashStep(busy: boolean, failure: string, progress: PreparationProgress | undefined): number {
  if (!busy && failure === '') return 4;
  const stage = progress?.stage;
  if (stage === 'ready') return 3;
  if (stage === 'installing') return 2;
  if (progress && stage !== 'manifest' && stage !== 'steam') return 1;
  return 0;
}

export interface SplashFileLineInputs {
  busy: boolean;
  failure: string;
  status: string;
  progress: PreparationProgress | undefined;
  waiting: string;
  // What the activation and the game's start are doing; they name no file.
  activating: string;
  starting: string;
}

export function splashFileLine({ busy, failure, status, progress, waiting, activating, starting }: SplashFileLineInputs): string {
  if (failure !== '') return failure;
  if (busy) {
    if (progress?.stage === 'installing') return activating;
    if (progress?.stage === 'ready') return starting;
    const segment = lastSegment(progress?.file);
    return segment !== '' && progress && progress.stage !== 'manifest' ? segment : waiting;
  }
  return status;
}

export function splashBarValue(busy: boolean, failure: string, progress: PreparationProgress | undefined) {
  if (!busy && failure === '') return 100;
  return percentage(progress);
}

const mib = 1048576;

export function splashTransfer(progress: PreparationProgress, locale: string): string {
  const fmt = new Intl.NumberFormat(locale, { maximumFractionDigits: 1 });
  return `${fmt.format(Number(progress.completed ?? 0) / mib)} / ${fmt.format(Number(progress.total ?? 0) / mib)} MiB`;
}

// Connection display: "42% · 1.5 / 3.0 MiB".
export function downloadLine(progress: PreparationProgress): string | undefined {
  const pct = percentage(progress);
  if (progress.stage !== 'downloading' || pct === undefined) return undefined;
  const c = (Number(progress.completed ?? 0) / mib).toFixed(1);
  const t = (Number(progress.total ?? 0) / mib).toFixed(1);
  return `${pct}% · ${c} / ${t} MiB`;
}

export function hidesFile(stage: string | undefined): boolean {
  return stage === 'manifest' || stage === 'installing' || stage === 'ready';
}

export type GameOutcome =
  | { kind: 'exited' }
  | { kind: 'failure'; textKey: 'gameExitedWithError' | 'gameExitedUnknown' | 'gameCheckFailed' | 'gameNotStarted'; path: string; code?: number };

export function validExitCode(code: unknown): code is number {
  return typeof code === 'number' && Number.isInteger(code) && code >= 0 && code <= 4294967295;
}

export function gameOutcome(status: GameStatus): GameOutcome | undefined {
  const path = String(status.diagnosticsPath ?? '');
  const valid = validExitCode(status.exitCode);
  const code = valid ? (status.exitCode as number) : undefined;
  switch (status.phase) {
    case 'exited':
    case 'exitedEarly':
      if (valid && code === 0) return { kind: 'exited' };
      if (valid) return { kind: 'failure', textKey: 'gameExitedWithError', path, code };
      return { kind: 'failure', textKey: 'gameExitedUnknown', path };
    case 'checkFailed':
      return { kind: 'failure', textKey: 'gameCheckFailed', path, code };
    case 'notStarted':
    case 'launchFailed':
      return { kind: 'failure', textKey: 'gameNotStarted', path, code };
    default:
      return undefined;
  }
}

export function exitCodeSuffix(code: number, label: string): string {
  return ` (${label}: 0x${code.toString(16).toUpperCase().padStart(8, '0')})`;
}
