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

describe('Russian addresses the player as "вы"', () => {
  const allRussian = Object.values(dictionaries).flatMap((texts) => Object.values(texts.ru as Record<string, string>));
  const words = (text: string) => text.toLowerCase().match(/[а-яё]+/g) ?? [];
  const used = new Set(allRussian.flatMap(words));
  const informalPronoun = /^(ты|тебя|тебе|тобой|тво(й|его|ему|им|ём|я|ей|ю|ё|е|и|их|ими))$/;
  // The polite imperatives in use ("выберите", "подключитесь") without "те" are the informal ones.
  const informalOfPolite = [...used].filter((w) => w.length > 4 && /тес?ь?$/.test(w)).map((w) => w.replace(/те(сь)?$/, (_, reflexive) => (reflexive ? 'сь' : '')));

  it.each(Object.entries(dictionaries))('%s', (_, texts) => {
    const left = Object.entries(texts.ru as Record<string, string>).filter(([, text]) =>
      words(text).some((w) => informalPronoun.test(w) || informalOfPolite.includes(w) || /^(выбери|укажи|попробуй|дождись|закрой|открой|найди|добавь|настрой|создай|проверь)$/.test(w)),
    );
    expect(left).toEqual([]);
  });
});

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
