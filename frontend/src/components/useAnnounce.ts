import { useCallback, useContext, useRef } from 'react';
import { announce, type Politeness } from '../lib/announcer';
import type { Language } from '../lib/language';
import { redactForStreamer } from '../lib/redact';
import { StreamerModeContext } from './common';

// The page's one way to tell a screen reader something. In streamer mode what is said is hidden
// as what is shown is.
export function useAnnounce(language: Language): (message: string, politeness?: Politeness) => void {
  const streamer = useContext(StreamerModeContext);
  const latest = useRef({ streamer, language });
  latest.current = { streamer, language };
  return useCallback((message: string, politeness: Politeness = 'polite') => {
    const { streamer: on, language: shown } = latest.current;
    announce(redactForStreamer(message, on, shown), politeness);
  }, []);
}
