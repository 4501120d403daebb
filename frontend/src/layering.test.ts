// The page's modules form floors: the bridge, the command map and lib/ at the bottom, views and
// hooks above them. A module never reaches itself through what it imports.

import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const root = dirname(fileURLToPath(import.meta.url));

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

// Every relative import of a module (types too), as paths from the page's root without endings.
function importsOf(text: string, from: string): string[] {
  const found: string[] = [];
  for (const match of text.matchAll(/^\s*(?:import|export)\b[^'"]*?\bfrom\s+['"](\.[^'"]+)['"]/gm)) {
    found.push(relative(root, resolve(dirname(from), match[1])).replace(/\.tsx?$/, ''));
  }
  return found;
}

function moduleGraph(): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const file of sources(root)) {
    graph.set(relative(root, file).replace(/\.tsx?$/, ''), importsOf(readFileSync(file, 'utf8'), file));
  }
  return graph;
}

// The first circle found, as the modules along it, or null.
function findCircle(graph: Map<string, string[]>): string[] | null {
  const state = new Map<string, 'open' | 'done'>();
  const path: string[] = [];
  const visit = (module: string): string[] | null => {
    if (state.get(module) === 'done') return null;
    if (state.get(module) === 'open') return [...path.slice(path.indexOf(module)), module];
    state.set(module, 'open');
    path.push(module);
    for (const next of graph.get(module) ?? []) {
      const circle = visit(next);
      if (circle) return circle;
    }
    path.pop();
    state.set(module, 'done');
    return null;
  };
  for (const module of graph.keys()) {
    const circle = visit(module);
    if (circle) return circle;
  }
  return null;
}

describe('the page’s layering', () => {
  const graph = moduleGraph();

  it('reads the imports of every module', () => {
    expect(graph.get('commands')).toEqual(expect.arrayContaining(['lib/crashReports', 'lib/language']));
    expect(importsOf("import type { A } from './components/X';\nexport { b } from '../c';", join(root, 'lib/y.ts'))).toEqual([
      'lib/components/X',
      'c',
    ]);
  });

  it('keeps views out of the bridge, the command map and lib/', () => {
    const bottom = [...graph.keys()].filter((m) => m === 'bridge' || m === 'commands' || m.startsWith('lib/'));
    const upward = bottom.flatMap((m) => (graph.get(m) ?? []).filter((i) => i.startsWith('components/') || i === 'gameFolder').map((i) => `${m} -> ${i}`));
    expect(upward).toEqual([]);
  });

  it('has no circle', () => {
    expect(findCircle(graph)).toBeNull();
    expect(findCircle(new Map([['a', ['b']], ['b', ['c']], ['c', ['a']]]))).toEqual(['a', 'b', 'c', 'a']);
  });
});
