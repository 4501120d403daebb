import { useLayoutEffect, useRef, useState } from 'react';
import { settingsTexts } from '../i18n/settings';
import type { Language } from '../lib/language';
import type { Preferences } from '../lib/preferences';
import { isValidPlayerName } from '../lib/sanitize';
import { useAnnounce } from './useAnnounce';

export type Section = 'account' | 'interface' | 'game';

// While the drawer is open the page behind it is inert and does not scroll; closing undoes it.
export function usePageHeldStill() {
  useLayoutEffect(() => {
    const root = document.getElementById('root');
    const overflow = document.body.style.overflow;
    root?.setAttribute('inert', '');
    document.body.style.overflow = 'hidden';
    return () => {
      root?.removeAttribute('inert');
      document.body.style.overflow = overflow;
    };
  }, []);
}

// The drawer's own state: the section shown, the player name being edited and the one line of
// feedback, which any further change clears.
export function useSettingsDrawer(language: Language, playerName: string, onPreferences: (change: Partial<Preferences>) => void) {
  const t = settingsTexts[language];
  const [section, setSection] = useState<Section>('account');
  const [name, setName] = useState(playerName);
  const [feedback, setFeedbackState] = useState('');
  const say = useAnnounce(language);
  // The feedback line is set with its text, which no screen reader hears by itself.
  const setFeedback = (text: string) => {
    setFeedbackState(text);
    say(text);
  };
  const headingRef = useRef<HTMLHeadingElement>(null);

  const change = (c: Partial<Preferences>) => {
    setFeedback('');
    onPreferences(c);
  };
  // The section's heading takes the focus once it is drawn.
  const choose = (next: Section) => {
    setSection(next);
    setFeedback('');
    window.requestAnimationFrame(() => headingRef.current?.focus());
  };
  const editName = (text: string) => {
    setName(text);
    setFeedback('');
  };
  const saveName = () => {
    if (!isValidPlayerName(name)) {
      setFeedback(t.invalidName);
      return;
    }
    onPreferences({ playerName: name.trim() });
    setFeedback(t.saved);
  };

  return { section, choose, headingRef, name, editName, saveName, feedback, setFeedback, change };
}

export type SettingsDrawerState = ReturnType<typeof useSettingsDrawer>;
