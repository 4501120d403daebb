import type { Language } from './language';

// A count and its noun in the language's plural form. A dictionary holds a noun under its key
// (the general form) and, where the language needs them, under the key with "One", "Few" and
// "Many" added; a missing form falls back to the general one.
type Forms<K extends string> = Record<K | `${K}One` | `${K}Few` | `${K}Many`, string>;

const suffix: Partial<Record<Intl.LDMLPluralRule, string>> = { one: 'One', few: 'Few', many: 'Many' };

export function counted<K extends string>(count: number, key: K, texts: Forms<K>, language: Language): string {
  const rule = new Intl.PluralRules(language).select(count);
  const form = suffix[rule];
  const word = (form ? (texts as Record<string, string>)[key + form] : undefined) ?? texts[key];
  return `${new Intl.NumberFormat(language).format(count)} ${word}`;
}
