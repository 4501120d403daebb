import { describe, expect, it } from 'vitest';
import { appTexts } from '../i18n/app';
import { browserTexts } from '../i18n/browser';
import { splashTexts } from '../i18n/splash';
import type { Language } from './language';
import { counted } from './plural';

describe('counts beside nouns', () => {
  const nouns = { metricPlayers: appTexts, metricServers: appTexts, results: browserTexts, verified: splashTexts };
  it.each([
    ['metricPlayers', 'ru', 1, '1 игрок'],
    ['metricPlayers', 'ru', 2, '2 игрока'],
    ['metricPlayers', 'ru', 5, '5 игроков'],
    ['metricPlayers', 'ru', 21, '21 игрок'],
    ['metricPlayers', 'ru', 24, '24 игрока'],
    ['metricPlayers', 'ru', 585, '585 игроков'],
    ['metricPlayers', 'ru', 0, '0 игроков'],
    ['metricPlayers', 'ru', 1000, '1\u00a0000 игроков'],
    ['metricPlayers', 'en', 1, '1 Player'],
    ['metricPlayers', 'en', 45, '45 Players'],
    ['metricPlayers', 'en', 0, '0 Players'],
    ['metricPlayers', 'de', 1, '1 Spieler'],
    ['metricPlayers', 'de', 1000, '1.000 Spieler'],
    ['metricServers', 'ru', 36, '36 серверов'],
    ['metricServers', 'ru', 3, '3 сервера'],
    ['metricServers', 'ru', 31, '31 сервер'],
    ['metricServers', 'en', 1, '1 Server'],
    ['metricServers', 'de', 2, '2 Server'],
    ['results', 'en', 1, '1 server found'],
    ['results', 'en', 3, '3 servers found'],
    ['results', 'ru', 1, '1 сервер найден'],
    ['results', 'ru', 12, '12 серверов найдено'],
    ['results', 'ru', 22, '22 сервера найдено'],
    ['verified', 'en', 1, '1 file verified'],
    ['verified', 'de', 1, '1 Datei geprüft'],
    ['verified', 'de', 7, '7 Dateien geprüft'],
    ['verified', 'ru', 2, '2 файла проверено'],
    ['verified', 'ru', 11, '11 файлов проверено'],
  ] as [keyof typeof nouns, Language, number, string][])('%s in %s for %d', (key, language, count, text) => {
    const texts = nouns[key][language] as unknown as Record<string, string>;
    expect(counted(count, key, texts as Parameters<typeof counted>[2], language)).toBe(text);
  });
});
