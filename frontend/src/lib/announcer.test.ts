// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { announce, announcerIds, hostAnnouncer, installAnnouncer, keptMessages } from './announcer';

const region = (politeness: 'polite' | 'assertive') => document.getElementById(announcerIds[politeness])!;
const said = (politeness: 'polite' | 'assertive') => [...region(politeness).children].map((c) => [c.tagName, c.textContent]);

beforeEach(() => installAnnouncer());
// Each case starts from empty regions: moved into a throw-away host, they are emptied and go with it.
afterEach(() => {
  const sink = document.createElement('div');
  document.body.append(sink);
  hostAnnouncer(sink);
  document.body.innerHTML = '';
});

describe('the announcer', () => {
  it('puts a polite and an assertive region into the page once, outside the root', () => {
    document.body.insertAdjacentHTML('afterbegin', '<div id="root"></div>');
    installAnnouncer();
    expect(document.querySelectorAll('[aria-live]')).toHaveLength(2);
    const attributes = (e: HTMLElement) => ['role', 'aria-live', 'aria-atomic', 'class', 'aria-busy'].map((a) => e.getAttribute(a));
    expect(attributes(region('polite'))).toEqual(['status', 'polite', 'false', 'sr-only', null]);
    expect(attributes(region('assertive'))).toEqual(['alert', 'assertive', 'false', 'sr-only', null]);
    expect(document.getElementById('root')!.contains(region('polite'))).toBe(false);
    expect([region('polite').children.length, region('assertive').children.length]).toEqual([0, 0]);
  });

  it('adds every message as a new node, the same one twice too, and keeps only the last few', () => {
    const first = (() => {
      announce('12 servers found');
      return region('polite').lastElementChild;
    })();
    announce('12 servers found');
    expect(said('polite')).toEqual([
      ['P', '12 servers found'],
      ['P', '12 servers found'],
    ]);
    // The first node is still the one it was: nothing is written over.
    expect(region('polite').firstElementChild).toBe(first);
    for (const n of [1, 2, 3, 4, 5]) announce(`message ${n}`);
    expect(said('polite').map(([, text]) => text)).toEqual(['message 3', 'message 4', 'message 5']);
    expect(region('polite').children).toHaveLength(keptMessages);
  });

  it.each([
    ['polite by default', undefined, 'polite'],
    ['assertive when asked', 'assertive', 'assertive'],
  ] as const)('speaks %s', (_, politeness, into) => {
    announce('Connection interrupted: Server Steam policy is unavailable', politeness);
    expect(said(into)).toEqual([['P', 'Connection interrupted: Server Steam policy is unavailable']]);
    expect(said(into === 'polite' ? 'assertive' : 'polite')).toEqual([]);
  });

  it.each(['', '   ', '\n'])('says nothing for %j', (text) => {
    announce(text);
    announce(text, 'assertive');
    expect([...said('polite'), ...said('assertive')]).toEqual([]);
  });

  it('moves into the dialog on top without repeating what it held, and back out', () => {
    announce('Setting saved');
    const dialog = document.createElement('section');
    document.body.append(dialog);
    const polite = region('polite');
    hostAnnouncer(dialog);
    expect(region('polite')).toBe(polite);
    expect([polite.parentElement, region('assertive').parentElement]).toEqual([dialog, dialog]);
    expect(said('polite')).toEqual([]);
    announce('5 files verified');
    expect(said('polite')).toEqual([['P', '5 files verified']]);
    // The dialog leaves the page with the regions in it: the next message puts them back.
    dialog.remove();
    announce('Skyrim has closed.');
    expect(region('polite')).toBe(polite);
    expect(polite.parentElement).toBe(document.body);
    expect(said('polite').map(([, text]) => text)).toEqual(['5 files verified', 'Skyrim has closed.']);
  });
});
