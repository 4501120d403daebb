import { errorText } from '../bridge';
import { steamErrors } from '../i18n/steamErrors';
import type { Language } from './language';

const pattern = /^\[((?:STEAM_|PLAYER_NAME_)[A-Z_]+)\](?: HTTP (\d{3})(?:; Steam (\d{1,10}))?)?$/;

export function translateSteamError(error: unknown, language: Language): string {
  const text = typeof error === 'string' ? error : errorText(error);
  const match = pattern.exec(text);
  if (!match) return text;
  const dictionary = steamErrors[language] as Record<string, string>;
  const translation = Object.prototype.hasOwnProperty.call(dictionary, match[1])
    ? dictionary[match[1]]
    : undefined;
  return translation === undefined ? text : `${translation} ${text}`;
}
