import { useEffect, useRef } from 'react';
import { browserTexts } from '../i18n/browser';
import type { Language } from '../lib/language';
import { counted } from '../lib/plural';
import type { BrowserState } from '../lib/serverList';
import { useAnnounce } from './useAnnounce';

// Quiet time after the last keystroke of a search before its count is told.
export const countDelayMs = 700;

// What a screen reader hears of the server list: how many servers a search, a filter or a tab
// leaves once the player stops typing, and that the list could not be loaded.
interface Inputs {
  language: Language;
  state: BrowserState;
  list: { loading: boolean; error?: string };
  count: number;
}

export function useListAnnouncements({ language, state, list, count }: Inputs) {
  const say = useAnnounce(language);
  const latest = useRef({ count, loading: list.loading, language });
  latest.current = { count, loading: list.loading, language };
  const { query, tab, mode, country, population, hideFull } = state;
  // What the player last asked for; the list as it first shows is no answer to anything.
  const asked = JSON.stringify([query, tab, mode, country, population, hideFull]);
  const lastAsked = useRef(asked);

  useEffect(() => {
    if (asked === lastAsked.current) return;
    lastAsked.current = asked;
    const timer = window.setTimeout(() => {
      const now = latest.current;
      if (now.loading) return;
      const t = browserTexts[now.language];
      say(now.count === 0 ? t.noResults : counted(now.count, 'results', t, now.language));
    }, countDelayMs);
    return () => window.clearTimeout(timer);
  }, [asked, say]);

  const error = list.error;
  const lastError = useRef<string | undefined>(undefined);
  useEffect(() => {
    if (error === lastError.current) return;
    lastError.current = error;
    if (error !== undefined) say(`${browserTexts[latest.current.language].listError} ${error}`, 'assertive');
  }, [error, say]);
}
