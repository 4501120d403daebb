// How a preparation as a whole is put in words: the overall bar's value text, which is also what
// a screen reader hears while the files are prepared.

import { splashTexts } from '../i18n/splash';
import type { Language } from '../lib/language';
import { overallPercent, type OverallProgress, type Phase } from '../lib/overallProgress';
import { counted } from '../lib/plural';

type Texts = (typeof splashTexts)['en'];

const phaseLabel = (phase: Phase, t: Texts) => ({ discovery: t.discovery, files: t.files, activation: t.activation, start: t.start })[phase];

// "Verify and download files: 5 files verified, 34 %"; "Activate server files: 3 of 8, 81 %".
export function overallValueText(overall: OverallProgress, finished: boolean, language: Language): string {
  const t = splashTexts[language];
  const number = new Intl.NumberFormat(language);
  const percent = `${number.format(overallPercent(overall, finished))} %`;
  const { phase, activation } = overall;
  let detail = '';
  if (phase === 'files') detail = counted(overall.verified.length, 'verified', t, language);
  if (phase === 'activation' && activation && activation.total > 0) {
    detail = `${number.format(Math.min(activation.completed, activation.total))} ${t.of} ${number.format(activation.total)}`;
  }
  return detail === '' ? `${phaseLabel(phase, t)}, ${percent}` : `${phaseLabel(phase, t)}: ${detail}, ${percent}`;
}
