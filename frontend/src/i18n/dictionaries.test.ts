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

// One Russian word for each thing, as the German and English texts have: the word used, and the
// other words for the same thing that must not come back. Texts from elsewhere (the Steam error
// texts as the server project words them) are held to the rules that do not name a word.
const glossary: { thing: string; word: string; not: RegExp; in?: (keyof typeof dictionaries)[] }[] = [
  { thing: 'e-mail', word: 'электронная почта', not: /\bemail\b|e-mail|эл\. ?почт/i },
  { thing: 'sign-in', word: 'вход', not: /авторизац/i },
  { thing: 'identity', word: 'Steam ID', not: /личност|учётн/i, in: ['settingsTexts', 'accountTexts', 'homeTexts', 'browserTexts'] },
  { thing: 'session', word: 'сеанс', not: /сесси/i },
  { thing: 'this computer', word: 'на компьютере', not: /\bПК\b|\bлокально\b/i },
  { thing: 'address', word: 'адрес', not: /\bURL\b/ },
  { thing: 'upload of a report', word: 'отправка', not: /загрузк/i, in: ['crashTexts'] },
  { thing: 'saving a report', word: 'сохранить на компьютере', not: /экспорт/i, in: ['crashTexts'] },
  { thing: 'an empty field', word: 'если поле пустое', not: /Пусто\s*=/ },
  { thing: 'a server that is down', word: 'офлайн', not: /не в сети/i },
];

// Latin words a Russian text may hold: names and the technical abbreviations players know.
const latinAllowed = new Set(
  'Skyrim Special Edition Steam Discord Noxar Noxhold SKSE Tessarin Windows WebView ID IP UDP HTTP HTTPS S EXE API App Web Key'.split(' '),
);

describe('Russian reads as written for players', () => {
  const russian = Object.entries(dictionaries).flatMap(([name, texts]) =>
    Object.entries(texts.ru as Record<string, string>).map(([key, text]) => ({ name: name as keyof typeof dictionaries, key, text })),
  );

  it.each(glossary.map((g) => [g.thing, g]))('one word for %s', (_, g) => {
    const astray = russian.filter(({ name, text }) => (!g.in || g.in.includes(name)) && g.not.test(text));
    expect(astray.map(({ name, key, text }) => `${name}.${key}: ${text}`)).toEqual([]);
  });

  it('mixes in no English words', () => {
    // Addresses, paths and file names are what they are; the words around them are Russian.
    const words = (text: string) =>
      text
        .split(/\s+/)
        .filter((token) => !/[/:\\]|\.[a-z]{2,4}\b/i.test(token))
        .flatMap((token) => token.match(/[A-Za-z]+/g) ?? []);
    const english = russian.flatMap(({ name, key, text }) => words(text).filter((w) => !latinAllowed.has(w)).map((w) => `${name}.${key}: ${w}`));
    expect(english).toEqual([]);
  });

  it('translates no placeholder inside an address', () => {
    const inside = russian.filter(({ text }) => /[a-z][a-z0-9+.-]*:\/\/\S*[а-яё]/i.test(text));
    expect(inside.map(({ name, key }) => `${name}.${key}`)).toEqual([]);
  });
});
