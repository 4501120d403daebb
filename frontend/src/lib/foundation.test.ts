import { describe, expect, it } from 'vitest';
import { countryCodes, countryName } from './countries';
import { chooseLanguage } from './language';
import { redactForStreamer } from './redact';
import { httpsImageUrl, isValidPlayerName, safeLinkUrl, withoutDirectionControls } from './sanitize';
import { foldSearch, nameScore, serverKey, withListDefaults } from './servers';

describe('language detection', () => {
  const none = { stored: null, preferred: [], primary: undefined, locale: undefined };
  it.each([
    [{ ...none, stored: 'ru', preferred: ['de-DE'] }, 'ru'],
    [{ ...none, stored: 'RU', preferred: ['de-DE'] }, 'de'],
    [{ ...none, preferred: ['fr-FR', 'ru-RU', 'de-DE'] }, 'ru'],
    [{ ...none, preferred: ['fr-FR', 'it-IT'], primary: 'fr-FR', locale: 'fr-FR' }, 'en'],
    [{ ...none, preferred: ['EN-gb', 'de'] }, 'en'],
    [{ ...none, primary: 'de-AT' }, 'de'],
    [{ ...none, locale: 'ru-RU' }, 'ru'],
    [none, 'en'],
  ])('%j gives %s', (sources, expected) => {
    expect(chooseLanguage(sources)).toBe(expected);
  });
});

describe('redactForStreamer', () => {
  it('leaves the text alone when off', () => {
    expect(redactForStreamer('see 10.0.0.1:7777', false, 'en')).toBe('see 10.0.0.1:7777');
  });
  it.each([
    ['a (https://x.test/a) b', 'a ([hidden]) b'],
    ['host [2001:db8::1]:7777 up', 'host [hidden] up'],
    ['file C:\\Games\\Skyrim (https://x.test) 10.0.0.1\nnext 10.0.0.2', 'file [hidden]\nnext [hidden]'],
    ['at 192.168.1.20:7777.', 'at [hidden].'],
    ['id 76561198000000001 or steam:76561198000000001', 'id [hidden] or [hidden]'],
    ['short 7656119800000000 stays', 'short 7656119800000000 stays'],
    ['path d:/steam/skyrim', 'path [hidden]'],
    ['Saved locally to: /home/lydia/.local/share/x report', 'Saved locally to: [hidden] report'],
    ['/tmp/a/b', '[hidden]'],
    ['1/2 and a/b/c stay', '1/2 and a/b/c stay'],
  ])('%j', (text, expected) => {
    expect(redactForStreamer(text, true, 'en')).toBe(expected);
  });
  it('uses the marker of the language', () => {
    expect(redactForStreamer('1.2.3.4', true, 'de')).toBe('[ausgeblendet]');
    expect(redactForStreamer('1.2.3.4', true, 'ru')).toBe('[скрыто]');
  });
});

describe('player names', () => {
  it.each([
    ['😀'.repeat(32), true],
    ['😀'.repeat(33), false],
    ['a\u200db', false],
    ['a\u200fb', false],
    ['a\ufeffb', false],
    ['a<b', false],
    ['tab\tname', false],
    ['   ', true],
    ['  Lydia  ', true],
    ['Ævar Ødegård', true],
  ])('%j is %s', (name, valid) => {
    expect(isValidPlayerName(name)).toBe(valid);
  });
});

describe('direction controls in a select option', () => {
  it.each([
    ['Evil\u202e server (127.0.30.1:7777)', 'Evil server (127.0.30.1:7777)'],
    ['\u2067a\u2069\u200f\u200e\u061c\u202a\u202b\u202c\u202d\u2066\u2068b', 'ab'],
    ['Вайтран ‹RP› 123', 'Вайтран ‹RP› 123'],
    ['שרת\u200d', 'שרת\u200d'],
  ])('%j', (text, shown) => {
    expect(withoutDirectionControls(text)).toBe(shown);
  });
});

describe('address sanitisers', () => {
  it.each([
    ['https://example.test/' + 'a'.repeat(2049 - 21), false, undefined],
    ['https://user:pw@example.test/', false, undefined],
    ['ftp://example.test/', false, undefined],
    ['javascript:alert(1)', false, undefined],
    ['', false, undefined],
    ['not a url', false, undefined],
    ['https://example.test:8443/x', false, 'https://example.test:8443/x'],
    ['HTTP://Example.TEST', false, 'http://example.test/'],
    ['http://example.test/', true, undefined],
  ])('safeLinkUrl(%j, %s)', (value, httpsOnly, expected) => {
    expect(safeLinkUrl(value, httpsOnly)).toBe(expected);
  });
  it('keeps a link of exactly 2048 units', () => {
    const value = 'https://example.test/' + 'a'.repeat(2048 - 21);
    expect(value.length).toBe(2048);
    expect(safeLinkUrl(value)).toBe(value);
  });
  it.each([
    ['https://cdn.test/banner.png', 'https://cdn.test/banner.png'],
    ['http://cdn.test/banner.png', undefined],
    ['https://me@cdn.test/banner.png', undefined],
    [undefined, undefined],
    [42, undefined],
  ])('httpsImageUrl(%j)', (value, expected) => {
    expect(httpsImageUrl(value)).toBe(expected);
  });
});

describe('serverKey and list defaults', () => {
  it('treats brackets, case and blanks alike', () => {
    expect(serverKey({ ip: '[2001:DB8::1]', port: 7777 })).toBe('2001:db8::1:7777');
    expect(serverKey({ ip: '2001:db8::1', port: 7777 })).toBe(serverKey({ ip: '[2001:db8::1]', port: 7777 }));
    expect(serverKey({ ip: 'Play.Example.TEST ', port: 7777 })).toBe(serverKey({ ip: 'play.example.test', port: 7777 }));
    expect(serverKey({ ip: 'a', port: 1 })).not.toBe(serverKey({ ip: 'a', port: 2 }));
  });
  it('fills the id and the counts', () => {
    expect(withListDefaults({ ip: 'A', port: 7 })).toMatchObject({ id: 'a:7', players: 0, maxPlayers: 0 });
    expect(withListDefaults({ id: '', ip: 'a', port: 7, players: 3, maxPlayers: 0 })).toMatchObject({ id: 'a:7', players: 3, maxPlayers: 0 });
    expect(withListDefaults({ id: 'x1', ip: 'a', port: 7 }).id).toBe('x1');
  });
});

describe('search folding and the name score', () => {
  it.each([
    ['Ärger', 'arger'],
    ['Straße', 'strasse'],
    ['Ⅸ', 'ix'],
    ['Ёлка', 'елка'],
    ['ＦＵＬＬ', 'full'],
  ])('%s folds to %s', (text, folded) => {
    expect(foldSearch(text)).toBe(folded);
  });
  it.each([
    ['Whiterun', 'whiterun', 3],
    ['Whiterun RP', 'whiterun', 2],
    ['Old Whiterun', 'whiterun', 1],
    ['Riften', 'whiterun', 0],
    ['Größe', 'grosse', 3],
  ])('%s scores %d for %s', (name, query, score) => {
    expect(nameScore(name, query)).toBe(score);
  });
});

describe('countries', () => {
  it('knows the 249 assigned codes', () => {
    expect(countryCodes).toHaveLength(249);
    expect(new Set(countryCodes).size).toBe(249);
    expect(countryCodes.every((c) => /^[a-z]{2}$/.test(c))).toBe(true);
  });
  it('names a country in the interface language', () => {
    expect(countryName(' de ', 'de')).toBe('Deutschland');
    expect(countryName('DE', 'en')).toBe('Germany');
    expect(countryName('xk', 'en')).toBeUndefined();
    expect(countryName('EU', 'en')).toBeUndefined();
    expect(countryName('', 'en')).toBeUndefined();
  });
});

describe('sanitisers over random input', () => {
  it('let only credential-free http(s) addresses through and never throw', () => {
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const pieces = ['http', 'https', 'HTTPS', 'ftp', 'javascript', 'data', ':', '//', '/', '@', 'user', ':pw', 'a.test', '[::1]', '%00', '\u0000', ' ', '\n', '?q=1', '#x', 'é', '😀', '..', '\\', '7656119800000000123', '10.0.0.1:7777', 'C:\\x'];
    for (let i = 0; i < 5000; i++) {
      let text = '';
      const n = 1 + Math.floor(random() * 8);
      for (let k = 0; k < n; k++) text += pieces[Math.floor(random() * pieces.length)];
      for (const result of [safeLinkUrl(text), safeLinkUrl(text, true), httpsImageUrl(text)]) {
        if (result === undefined) continue;
        const url = new URL(result);
        expect(['http:', 'https:']).toContain(url.protocol);
        expect(url.username + url.password).toBe('');
      }
      expect(safeLinkUrl(text, true) === undefined || safeLinkUrl(text, true)!.startsWith('https://')).toBe(true);
      const redacted = redactForStreamer(text, true, 'en');
      expect(redacted).not.toMatch(/\b(?:steam:)?7656\d{13}\b/);
      expect(redacted).not.toMatch(/https?:\/\/[^\s)]+/i);
    }
  });
});
