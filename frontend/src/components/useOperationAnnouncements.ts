// What a screen reader hears of a prepare, join, restore or import: the progress while it runs,
// then its outcome. Said after the page is drawn, so a splash that opens or closes with the news
// already holds the live regions.

import { useEffect, useRef } from 'react';
import { connectionTexts } from '../i18n/connection';
import { splashTexts } from '../i18n/splash';
import type { Language } from '../lib/language';
import { ProgressNarrator } from '../lib/progressNarrator';
import { overallValueText } from './preparationText';
import { useAnnounce } from './useAnnounce';
import type { useServerOperation } from './useServerOperation';

type Operation = ReturnType<typeof useServerOperation>;

export function useOperationAnnouncements(op: Operation, language: Language) {
  const say = useAnnounce(language);
  const narrator = useRef<ProgressNarrator | null>(null);
  narrator.current ??= new ProgressNarrator();
  const latest = useRef({ op, language });
  latest.current = { op, language };

  const running = op.busy && op.progress !== undefined;
  const text = running ? overallValueText(op.overall, false, language) : '';
  const phase = op.overall.phase;
  useEffect(() => {
    const n = narrator.current;
    if (!n) return;
    if (!running) {
      n.reset();
      return;
    }
    const tell = () => {
      const spoken = n.next(phase, text);
      if (spoken) say(spoken);
      return spoken;
    };
    if (tell()) return;
    // Held back: said when its time comes unless newer progress replaces it first.
    const timer = window.setTimeout(tell, n.dueIn());
    return () => window.clearTimeout(timer);
  }, [running, phase, text, say]);

  // A new status object each time one is set, so the same status twice is said twice.
  useEffect(() => {
    const { op: current, language: shown } = latest.current;
    const status = current.status.say(connectionTexts[shown]);
    if (status !== '') say(status);
  }, [op.status, say]);

  useEffect(() => {
    const { op: current, language: shown } = latest.current;
    if (current.failure === '') return;
    if (current.gameMessage) say(current.failure, 'assertive');
    else {
      // The splash names the interruption; without it the page names the failed preparation.
      const lead = current.splashServer ? splashTexts[shown].failed : connectionTexts[shown].failed;
      say(`${lead}: ${current.failure}`, 'assertive');
    }
  }, [op.failureCount, say]);
}
