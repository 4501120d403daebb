import { describe, expect, it } from 'vitest';
import { translateSteamError } from './steamErrors';

describe('Steam error translation', () => {
  it.each([
    ['[STEAM_APP_MISMATCH]', 'en', 'Steam is using a different game App ID from the server. Restart Steam and reconnect. [STEAM_APP_MISMATCH]'],
    ['[STEAM_TICKET_INVALID] HTTP 401; Steam 5', 'de', 'Das Steam-Ticket ist ungültig. Bitte Steam online anmelden und erneut verbinden. [STEAM_TICKET_INVALID] HTTP 401; Steam 5'],
    ['[PLAYER_NAME_INVALID] HTTP 400', 'ru', 'Недопустимое имя игрока. В настройках укажите до 32 символов без управляющих символов и < >. [PLAYER_NAME_INVALID] HTTP 400'],
    ['[STEAM_APP_MISMATCH] please retry', 'en', '[STEAM_APP_MISMATCH] please retry'],
    ['[STEAM_UNKNOWN_CODE]', 'en', '[STEAM_UNKNOWN_CODE]'],
    ['[STEAM_KEY_MISSING] HTTP 40', 'en', '[STEAM_KEY_MISSING] HTTP 40'],
    ['[STEAM_KEY_MISSING] HTTP 500; Steam 12345678901', 'en', '[STEAM_KEY_MISSING] HTTP 500; Steam 12345678901'],
    ['[OTHER_CODE]', 'en', '[OTHER_CODE]'],
    ['prepare_server is not available yet', 'en', 'prepare_server is not available yet'],
  ] as const)('%s (%s)', (error, language, expected) => {
    expect(translateSteamError(error, language)).toBe(expected);
    expect(translateSteamError(new Error(error), language)).toBe(expected);
  });
});
