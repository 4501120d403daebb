import type { Language } from './language';

const markers: Record<Language, string> = { de: '[ausgeblendet]', en: '[hidden]', ru: '[скрыто]' };

const patterns: readonly RegExp[] = [
  /https?:\/\/[^\s)]+/gi,
  /\[[0-9a-f:]*:[0-9a-f:.]+\](?::\d+)?/gi,
  /\b[A-Z]:[\\/][^\r\n]+/gi,
  // Absolute POSIX paths (the launcher's own folders on Linux), after a blank or at the start.
  /(?<=^|\s)\/(?:[^\s/]+\/)+[^\s]*/g,
  /\b(?:\d{1,3}\.){3}\d{1,3}(?::\d+)?\b/g,
  /\b(?:steam:)?7656\d{13}\b/g,
];

export function redactForStreamer(text: string, on: boolean, language: Language): string {
  if (!on) return text;
  const marker = markers[language];
  let out = text;
  for (const pattern of patterns) out = out.replace(pattern, () => marker);
  return out;
}

export const hiddenByStreamerMode: Record<Language, string> = {
  de: 'Im Streamer-Modus ausgeblendet',
  en: 'Hidden by streamer mode',
  ru: 'Скрыто режимом стримера',
};
