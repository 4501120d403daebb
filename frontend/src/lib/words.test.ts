import { describe, expect, it } from 'vitest';
import { appTexts } from '../i18n/app';
import { browserTexts } from '../i18n/browser';
import { connectionTexts } from '../i18n/connection';
import { crashTexts } from '../i18n/crash';
import { homeTexts } from '../i18n/home';
import { accountTexts, settingsTexts } from '../i18n/settings';
import { splashTexts } from '../i18n/splash';
import { steamErrors } from '../i18n/steamErrors';
import { updateTexts } from '../i18n/update';
import type { Language } from './language';
import { counted } from './plural';

const dictionaries = { appTexts, browserTexts, connectionTexts, crashTexts, homeTexts, settingsTexts, accountTexts, splashTexts, steamErrors, updateTexts };

describe('dictionaries', () => {
  it.each(Object.entries(dictionaries))('%s has one key set in de, en and ru', (_, texts) => {
    const en = Object.keys(texts.en).sort();
    expect(Object.keys(texts.de).sort()).toEqual(en);
    expect(Object.keys(texts.ru).sort()).toEqual(en);
  });
});

describe('Russian texts', () => {
  // Names stay as they are; every other text is translated.
  const names = new Set(['Skyrim Special Edition', 'Discord']);
  it.each(Object.entries(dictionaries))('%s', (_, texts) => {
    const en = texts.en as Record<string, string>;
    const ru = texts.ru as Record<string, string>;
    expect(Object.keys(en).filter((k) => ru[k] === en[k] && !names.has(en[k]))).toEqual([]);
  });
});

describe('counts beside nouns', () => {
  it.each([
    ['ru', 1, '1 игрок'],
    ['ru', 2, '2 игрока'],
    ['ru', 5, '5 игроков'],
    ['ru', 21, '21 игрок'],
    ['ru', 24, '24 игрока'],
    ['ru', 585, '585 игроков'],
    ['ru', 0, '0 игроков'],
    ['ru', 1000, '1\u00a0000 игроков'],
    ['en', 1, '1 Player'],
    ['en', 45, '45 Players'],
    ['en', 0, '0 Players'],
    ['de', 1, '1 Spieler'],
    ['de', 1000, '1.000 Spieler'],
  ] as [Language, number, string][])('%s %d players', (language, count, text) => {
    expect(counted(count, 'metricPlayers', appTexts[language], language)).toBe(text);
  });

  it.each([
    ['ru', 36, '36 серверов'],
    ['ru', 3, '3 сервера'],
    ['ru', 31, '31 сервер'],
    ['en', 1, '1 Server'],
    ['de', 2, '2 Server'],
  ] as [Language, number, string][])('%s %d servers', (language, count, text) => {
    expect(counted(count, 'metricServers', appTexts[language], language)).toBe(text);
  });

  it.each([
    ['en', 1, '1 server found'],
    ['en', 3, '3 servers found'],
    ['ru', 1, '1 сервер найден'],
    ['ru', 12, '12 серверов найдено'],
    ['ru', 22, '22 сервера найдено'],
  ] as [Language, number, string][])('%s %d results', (language, count, text) => {
    expect(counted(count, 'results', browserTexts[language], language)).toBe(text);
  });

  it.each([
    ['en', 1, '1 file verified'],
    ['de', 1, '1 Datei geprüft'],
    ['de', 7, '7 Dateien geprüft'],
    ['ru', 2, '2 файла проверено'],
    ['ru', 11, '11 файлов проверено'],
  ] as [Language, number, string][])('%s %d verified files', (language, count, text) => {
    expect(counted(count, 'verified', splashTexts[language], language)).toBe(text);
  });
});
