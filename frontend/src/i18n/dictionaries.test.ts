// Checks across every dictionary of this folder: the same keys in each language, and the Russian texts.
import { describe, expect, it } from 'vitest';
import { appTexts } from './app';
import { browserTexts } from './browser';
import { connectionTexts } from './connection';
import { crashTexts } from './crash';
import { homeTexts } from './home';
import { accountTexts, settingsTexts } from './settings';
import { splashTexts } from './splash';
import { steamErrors } from './steamErrors';
import { updateTexts } from './update';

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
