import { describe, expect, it } from 'vitest';
import { ProgressNarrator } from './progressNarrator';

// A narrator on a clock the test sets.
function narrator() {
  let now = 0;
  const n = new ProgressNarrator(() => now);
  return {
    at: (ms: number, phase: string, text: string) => ((now = ms), n.next(phase, text)),
    dueAt: (ms: number) => ((now = ms), n.dueIn()),
    reset: () => n.reset(),
  };
}

describe('the progress narrator', () => {
  it.each<[string, [number, string, string][], (string | undefined)[]]>([
    ['the first progress at once', [[0, 'files', 'a']], ['a']],
    ['a new phase at once, however soon', [[0, 'discovery', 'a'], [10, 'files', 'b'], [20, 'activation', 'c']], ['a', 'b', 'c']],
    ['within a phase, nothing sooner than 3 s', [[0, 'files', 'a'], [2999, 'files', 'b'], [3000, 'files', 'c']], ['a', undefined, 'c']],
    ['nothing new, nothing said', [[0, 'files', 'a'], [5000, 'files', 'a'], [9000, 'files', 'b']], ['a', undefined, 'b']],
    ['the gap counts from the last thing said', [[0, 'files', 'a'], [2000, 'files', 'b'], [4000, 'files', 'c'], [5000, 'files', 'd']], ['a', undefined, 'c', undefined]],
    ['a phase said again after another', [[0, 'files', 'a'], [100, 'activation', 'b'], [200, 'files', 'c']], ['a', 'b', 'c']],
  ])('%s', (_, steps, expected) => {
    const n = narrator();
    expect(steps.map(([ms, phase, text]) => n.at(ms, phase, text))).toEqual(expected);
  });

  it('says when something held back may be said', () => {
    const n = narrator();
    expect(n.dueAt(0)).toBe(0);
    n.at(1000, 'files', 'a');
    expect([n.dueAt(1000), n.dueAt(2500), n.dueAt(4000), n.dueAt(9000)]).toEqual([3000, 1500, 0, 0]);
  });

  it('starts a new run from silence', () => {
    const n = narrator();
    n.at(0, 'files', 'a');
    n.reset();
    expect(n.at(10, 'files', 'a')).toBe('a');
  });

  it('tells a 10-second preparation at least three times, never twice within 3 s in one phase', () => {
    const n = narrator();
    const spoken: [number, string][] = [];
    // Discovery, then files whose events come every 120 ms with a changing figure.
    for (let ms = 0; ms <= 10000; ms += 120) {
      const phase = ms < 500 ? 'discovery' : 'files';
      const text = `${phase} ${Math.floor(ms / 100)}`;
      const said = n.at(ms, phase, text);
      if (said) spoken.push([ms, phase]);
    }
    expect(spoken.length).toBeGreaterThanOrEqual(3);
    const files = spoken.filter(([, phase]) => phase === 'files').map(([ms]) => ms);
    files.slice(1).forEach((ms, i) => expect(ms - files[i]).toBeGreaterThanOrEqual(3000));
  });
});
