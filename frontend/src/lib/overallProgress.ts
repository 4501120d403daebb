// One figure for a whole preparation, from its progress events: where it stands among discovering
// the server, the files, activating them and starting the game, and how far it is overall.
//
// No event says how many files the files step will handle, so that step's share grows with each
// file named and slows as it grows; the activation and the start report their own amounts. The
// figure never goes back within a run, whatever order or repetition the events come in.

import type { PreparationProgress } from './progress';

export type Phase = 'discovery' | 'files' | 'activation' | 'start';

const phaseOrder: Phase[] = ['discovery', 'files', 'activation', 'start'];

// Where each phase begins and ends on the way from 0 to 100.
const band: Record<Phase, [number, number]> = {
  discovery: [0, 5],
  files: [5, 70],
  activation: [70, 95],
  start: [95, 100],
};

// Files done at which the files step stands half way through its share.
const halfWayFiles = 4;

export interface OverallProgress {
  phase: Phase;
  // 0 to 100, unrounded.
  percent: number;
  // Distinct files named during the files step, and those found in the cache or downloaded.
  named: string[];
  verified: string[];
  // Work done of the activation's amount, once it reports one.
  activation: { completed: number; total: number } | null;
}

export const startOverall = (): OverallProgress => ({ phase: 'discovery', percent: 0, named: [], verified: [], activation: null });

const phaseOfStage: Record<string, Phase> = {
  steam: 'discovery',
  manifest: 'discovery',
  verifying: 'files',
  downloading: 'files',
  cached: 'files',
  downloaded: 'files',
  runtime: 'files',
  installing: 'activation',
  ready: 'start',
};

const amount = (value: unknown) => {
  const n = Number(value ?? 0);
  return Number.isFinite(n) && n > 0 ? n : 0;
};
const share = (completed: number, total: number) => (total > 0 ? Math.min(1, completed / total) : 0);
const within = (phase: Phase, fraction: number) => band[phase][0] + (band[phase][1] - band[phase][0]) * fraction;

// The files step's share: every file named before the current one counts whole, the current one
// by what its event says of it.
function filesFraction(named: number, stage: string, completed: number, total: number): number {
  const current = stage === 'cached' || stage === 'downloaded' ? 1 : stage === 'downloading' ? share(completed, total) : 0;
  const done = Math.max(0, named - 1) + current;
  return done / (done + halfWayFiles);
}

export function advanceOverall(state: OverallProgress, event: PreparationProgress): OverallProgress {
  const phase = phaseOfStage[event.stage];
  if (!phase) return state;
  const file = String(event.file ?? '');
  const completed = amount(event.completed);
  const total = amount(event.total);
  const next: OverallProgress = { ...state };
  // A late event of an earlier phase changes no phase.
  if (phaseOrder.indexOf(phase) > phaseOrder.indexOf(state.phase)) next.phase = phase;

  let percent = 0;
  if (phase === 'discovery') {
    percent = within('discovery', event.stage === 'manifest' ? 0.5 : 0);
  } else if (phase === 'files') {
    if (file !== '' && !state.named.includes(file)) next.named = [...state.named, file];
    if ((event.stage === 'cached' || event.stage === 'downloaded') && !state.verified.includes(file)) next.verified = [...state.verified, file];
    percent = within('files', filesFraction(next.named.length, event.stage, completed, total));
  } else if (phase === 'activation') {
    // The activation's amount may grow between its events; what is done never shrinks.
    const before = state.activation;
    next.activation = { completed: Math.max(before?.completed ?? 0, completed), total: Math.max(before?.total ?? 0, total) };
    percent = within('activation', share(next.activation.completed, next.activation.total));
  } else {
    percent = within('start', 0);
  }
  next.percent = Math.max(state.percent, percent);
  return next;
}

// The figure shown: complete once the operation succeeded.
export function overallPercent(state: OverallProgress, finished: boolean): number {
  return finished ? 100 : Math.min(100, Math.floor(state.percent));
}
