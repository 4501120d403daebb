import type { Language } from '../lib/language';

// One dictionary: the English texts fix the keys; German and Russian must have the same ones.
export type Dictionary<K extends string> = Record<Language, Record<K, string>>;

export function dictionary<K extends string>(
  en: Record<K, string>,
  de: Record<K, string>,
  ru: Record<K, string>,
): Dictionary<K> {
  return { en, de, ru };
}
