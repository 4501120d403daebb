import { describe, expect, it } from 'vitest';
import { redactForStreamer } from './redact';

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
