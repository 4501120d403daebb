import { keys, readKey, writeKey } from './storage';

export type Language = 'de' | 'en' | 'ru';
export const languages: readonly Language[] = ['de', 'en', 'ru'];
// Each language by its own name, as its speakers read it.
export const languageNames: Record<Language, string> = { de: 'Deutsch', en: 'English', ru: 'Русский' };

export function isLanguage(value: unknown): value is Language {
  return value === 'de' || value === 'en' || value === 'ru';
}

export interface LanguageSources {
  stored: string | null;
  preferred: readonly string[];
  primary: string | undefined;
  locale: string | undefined;
}

export function chooseLanguage(sources: LanguageSources): Language {
  if (isLanguage(sources.stored)) return sources.stored;
  const candidates = [...sources.preferred, sources.primary, sources.locale];
  for (const candidate of candidates) {
    if (typeof candidate !== 'string') continue;
    const lower = candidate.toLowerCase();
    if (lower.startsWith('de')) return 'de';
    if (lower.startsWith('ru')) return 'ru';
    if (lower.startsWith('en')) return 'en';
  }
  return 'en';
}

export function detectLanguage(): Language {
  let locale: string | undefined;
  try {
    locale = Intl.DateTimeFormat().resolvedOptions().locale;
  } catch {
    locale = undefined;
  }
  return chooseLanguage({
    stored: readKey(keys.language),
    preferred: typeof navigator !== 'undefined' ? (navigator.languages ?? []) : [],
    primary: typeof navigator !== 'undefined' ? navigator.language : undefined,
    locale,
  });
}

export function storeLanguage(language: Language): void {
  writeKey(keys.language, language);
}

// Texts written in place rather than in a dictionary.
export type Texts = Record<Language, string>;
export function pick(texts: Texts, language: Language): string {
  return texts[language];
}
