import { describe, expect, it } from 'vitest';
import { redactForStreamer } from './redact';
import { httpsImageUrl, isValidPlayerName, safeLinkUrl, withoutDirectionControls } from './sanitize';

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
