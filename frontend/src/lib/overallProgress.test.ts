import { describe, expect, it } from 'vitest';
import { advanceOverall, overallPercent, startOverall, type OverallProgress } from './overallProgress';
import type { PreparationProgress } from './progress';

type Event = [stage: string, file: string, completed: number, total: number];
const run = (events: Event[]) => {
  const states: OverallProgress[] = [];
  let state = startOverall();
  for (const [stage, file, completed, total] of events) {
    state = advanceOverall(state, { operationId: 'op', stage, file, completed, total } satisfies PreparationProgress);
    states.push(state);
  }
  return states;
};

// A join with Steam, two local checks, a fetched and a cached file, a client folder, and an
// activation told in repeated events of its own amount (not the N of "ready").
const join: Event[] = [
  ['steam', 'Steam', 0, 1],
  ['manifest', 'http://127.0.0.1:8080/', 0, 0],
  ['verifying', 'Skyrim.esm', 0, 0],
  ['verifying', 'Update.esm', 0, 0],
  ['downloading', 'Data/ModA.esp', 0, 4000],
  ['downloading', 'Data/ModA.esp', 1000, 4000],
  ['downloading', 'Data/ModA.esp', 4000, 4000],
  ['downloaded', 'Data/ModA.esp', 4000, 4000],
  ['cached', 'Data/ModB.bsa', 900, 900],
  ['runtime', 'Data/SKSE/Plugins/Tessarin.dll', 0, 0],
  ['verifying', 'ModA.esp', 0, 0],
  ['installing', '', 0, 8],
  ['installing', 'Data/ModA.esp', 3, 8],
  ['installing', '', 5, 8],
  ['installing', 'plugins.txt', 8, 8],
  ['ready', '', 6, 6],
];

describe('the overall progress of a preparation', () => {
  it('moves through the four phases and never goes back, whatever the events', () => {
    const states = run(join);
    expect(states.map((s) => s.phase)).toEqual([
      'discovery', 'discovery', 'files', 'files', 'files', 'files', 'files', 'files', 'files', 'files', 'files',
      'activation', 'activation', 'activation', 'activation', 'start',
    ]);
    states.slice(1).forEach((s, i) => expect(s.percent).toBeGreaterThanOrEqual(states[i].percent));
    // Each phase stays in its own stretch of the bar: discovery below 5, the files below 70, the
    // activation from 70 by its own amount, the start from 95.
    const bands = { discovery: [0, 5], files: [5, 70], activation: [70, 95], start: [95, 100] };
    for (const s of states) {
      const [low, high] = bands[s.phase];
      expect(s.percent).toBeGreaterThanOrEqual(low);
      expect(s.percent).toBeLessThanOrEqual(high);
    }
    expect(states.slice(11).map((s) => overallPercent(s, false))).toEqual([70, 79, 85, 95, 95]);
    expect(overallPercent(states[states.length - 1], true)).toBe(100);
  });

  it('counts each verified file once and names the activation’s own amount', () => {
    const last = run([...join, ['cached', 'Data/ModB.bsa', 900, 900]]).at(-1)!;
    expect(last.verified).toEqual(['Data/ModA.esp', 'Data/ModB.bsa']);
    expect(last.activation).toEqual({ completed: 8, total: 8 });
  });

  it.each<[string, Event[], number]>([
    ['one "installing" of 0 of N, as older launchers send it', [['manifest', '', 0, 0], ['installing', '', 0, 14], ['ready', '', 14, 14]], 95],
    ['an activation whose amount grows part way', [['installing', 'a', 4, 5], ['installing', 'b', 5, 10]], 90],
    ['a late files event after the activation began', [['installing', '', 2, 4], ['downloading', 'x', 1, 2]], 82],
    ['a count that falls back', [['installing', '', 6, 8], ['installing', '', 2, 8]], 88],
    ['an unknown stage and a figure that is no number', [['verifying', 'a', 0, 0], ['unpacking', 'x', 5, 5], ['downloading', 'b', Number.NaN, -3]], 18],
    ['a thousand files', Array.from({ length: 1000 }, (_, i): Event => ['cached', `f${i}`, 1, 1]), 69],
  ])('%s', (_, events, percent) => {
    const states = run(events);
    states.slice(1).forEach((s, i) => expect(s.percent).toBeGreaterThanOrEqual(states[i].percent));
    expect(overallPercent(states.at(-1)!, false)).toBe(percent);
  });
});
