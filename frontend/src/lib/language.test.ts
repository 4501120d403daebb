import { describe, expect, it } from 'vitest';
import { chooseLanguage } from './language';

describe('language detection', () => {
  const none = { stored: null, preferred: [], primary: undefined, locale: undefined };
  it.each([
    [{ ...none, stored: 'ru', preferred: ['de-DE'] }, 'ru'],
    [{ ...none, stored: 'RU', preferred: ['de-DE'] }, 'de'],
    [{ ...none, preferred: ['fr-FR', 'ru-RU', 'de-DE'] }, 'ru'],
    [{ ...none, preferred: ['fr-FR', 'it-IT'], primary: 'fr-FR', locale: 'fr-FR' }, 'en'],
    [{ ...none, preferred: ['EN-gb', 'de'] }, 'en'],
    [{ ...none, primary: 'de-AT' }, 'de'],
    [{ ...none, locale: 'ru-RU' }, 'ru'],
    [none, 'en'],
  ])('%j gives %s', (sources, expected) => {
    expect(chooseLanguage(sources)).toBe(expected);
  });
});
