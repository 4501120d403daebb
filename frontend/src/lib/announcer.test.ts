// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { announce, announcerIds, announcerTiming, hostAnnouncer, installAnnouncer, keptMessages } from './announcer';

const region = (politeness: 'polite' | 'assertive') => document.getElementById(announcerIds[politeness])!;
const said = (politeness: 'polite' | 'assertive') => [...region(politeness).children].map((c) => [c.tagName, c.textContent]);

const realTiming = { ...announcerTiming };
beforeEach(() => {
  announcerTiming.settleMs = 0;
  installAnnouncer();
});
// Each case starts from empty regions: moved into a throw-away host, they are emptied and go with it.
afterEach(() => {
  Object.assign(announcerTiming, realTiming, { settleMs: 0 });
  const sink = document.createElement('div');
  document.body.append(sink);
  hostAnnouncer(sink);
  document.body.innerHTML = '';
  Object.assign(announcerTiming, realTiming);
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

  it('holds what is said while a moved region settles, then says it in order', () => {
    let now = 1e9;
    const timers: { at: number; run: () => void }[] = [];
    Object.assign(announcerTiming, {
      settleMs: 250,
      now: () => now,
      later: (run: () => void, ms: number) => timers.push({ at: now + ms, run }),
    });
    const passTo = (t: number) => {
      now = t;
      for (const timer of timers.splice(0).sort((a, b) => a.at - b.at)) {
        if (timer.at <= now) timer.run();
        else timers.push(timer);
      }
    };
    announce('before any move');
    expect(said('polite')).toEqual([['P', 'before any move']]);
    const dialog = document.createElement('section');
    document.body.append(dialog);
    hostAnnouncer(dialog);
    announce('Connection interrupted: no answer', 'assertive');
    passTo(1e9 + 100);
    announce('File 1 of 8, 12 %');
    expect([said('polite'), said('assertive')]).toEqual([[], []]);
    // Moved again while holding: the wait starts over, nothing is lost or repeated.
    const dialogAbove = document.createElement('section');
    document.body.append(dialogAbove);
    hostAnnouncer(dialogAbove);
    passTo(1e9 + 300);
    expect([said('polite'), said('assertive')]).toEqual([[], []]);
    passTo(1e9 + 350);
    expect(region('assertive').parentElement).toBe(dialogAbove);
    expect([said('polite'), said('assertive')]).toEqual([[['P', 'File 1 of 8, 12 %']], [['P', 'Connection interrupted: no answer']]]);
    // Settled: said at once again.
    announce('Setting saved');
    expect(said('polite').map(([, text]) => text)).toEqual(['File 1 of 8, 12 %', 'Setting saved']);
  });
});
