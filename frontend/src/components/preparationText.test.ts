import { describe, expect, it } from 'vitest';
import { advanceOverall, startOverall } from '../lib/overallProgress';
import { overallValueText } from './preparationText';

type Event = [stage: string, file: string, completed: number, total: number];

// The bar's value text after each event of a join, then once the join succeeded.
function texts(events: Event[], language: 'en' | 'de' | 'ru' = 'en') {
  let state = startOverall();
  const out = events.map(([stage, file, completed, total]) => {
    state = advanceOverall(state, { operationId: 'op', stage, file, completed, total });
    return overallValueText(state, false, language);
  });
  return [...out, overallValueText(state, true, language)];
}

describe('the overall bar’s value text', () => {
  it('follows a whole join, the activation in repeated events', () => {
    expect(
      texts([
        ['steam', 'Steam', 0, 1],
        ['manifest', 'http://127.0.0.1:8080/', 0, 0],
        ['verifying', 'Skyrim.esm', 0, 0],
        ['downloading', 'Data/ModA.esp', 2000, 4000],
        ['downloaded', 'Data/ModA.esp', 4000, 4000],
        ['cached', 'Data/ModB.bsa', 900, 900],
        ['installing', '', 0, 8],
        ['installing', 'Data/ModA.esp', 3, 8],
        ['installing', 'plugins.txt', 8, 8],
        ['ready', '', 6, 6],
      ]),
    ).toEqual([
      'Discover server, 0 %',
      'Discover server, 2 %',
      'Verify and download files: 0 files verified, 5 %',
      'Verify and download files: 0 files verified, 22 %',
      'Verify and download files: 1 file verified, 26 %',
      'Verify and download files: 2 files verified, 32 %',
      'Activate server files: 0 of 8, 70 %',
      'Activate server files: 3 of 8, 79 %',
      'Activate server files: 8 of 8, 95 %',
      'Start game, 95 %',
      'Start game, 100 %',
    ]);
  });

  it('says the activation without an amount when the launcher sends none, in each language', () => {
    expect(texts([['installing', '', 0, 0]])).toEqual(['Activate server files, 70 %', 'Activate server files, 100 %']);
    expect(texts([['installing', '', 1234, 2000]], 'de')[0]).toBe('Serverdateien aktivieren: 1.234 von 2.000, 85 %');
    expect(texts([['cached', 'a', 1, 1], ['cached', 'b', 1, 1]], 'ru')[1]).toBe('Проверка и загрузка файлов: 2 файла проверено, 26 %');
  });
});
