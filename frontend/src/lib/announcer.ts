// What the page says to a screen reader. Two live regions, one polite and one assertive, are in
// the document from the start; every message is a new paragraph added to one of them. Some
// engines say nothing when a text changes in place, but every engine speaks an added node, so a
// message is never written over an older one, and the same message twice is spoken twice.

export type Politeness = 'polite' | 'assertive';

export const announcerIds: Record<Politeness, string> = {
  polite: 'noxar-announcer-polite',
  assertive: 'noxar-announcer-assertive',
};

// Messages kept in a region; older ones have been spoken and only lengthen the region.
export const keptMessages = 3;

function createRegion(politeness: Politeness): HTMLElement {
  const region = document.createElement('div');
  region.id = announcerIds[politeness];
  region.className = 'sr-only';
  if (politeness === 'polite') {
    region.setAttribute('role', 'status');
    region.setAttribute('aria-live', 'polite');
  } else {
    region.setAttribute('role', 'alert');
    region.setAttribute('aria-live', 'assertive');
  }
  // An alert reads as one block by default: each new message would repeat the kept ones.
  region.setAttribute('aria-atomic', 'false');
  return region;
}

const regions: Partial<Record<Politeness, HTMLElement>> = {};

// The region itself, put back into the page when the dialog that held it went away with it.
function region(politeness: Politeness): HTMLElement {
  let found = regions[politeness];
  if (!found || found.ownerDocument !== document) {
    found = document.getElementById(announcerIds[politeness]) ?? createRegion(politeness);
    regions[politeness] = found;
  }
  if (!found.isConnected) document.body.append(found);
  return found;
}

// Puts both regions into the document, outside the page's root, before the page is drawn.
export function installAnnouncer() {
  region('polite');
  region('assertive');
}

// A region that has just moved is a new object to a screen reader, which hears changes only in
// objects it already knows; it comes to know them when the focus enters the dialog. Messages
// said meanwhile wait until the region has settled, in order. Replaceable in tests.
export const announcerTiming = {
  settleMs: 1000,
  now: () => performance.now(),
  later: (run: () => void, ms: number) => window.setTimeout(run, ms),
};

let movedAt = Number.NEGATIVE_INFINITY;
let moves = 0;
const waiting: { text: string; politeness: Politeness }[] = [];
let flushScheduled = false;

function add(text: string, politeness: Politeness) {
  const target = region(politeness);
  const line = document.createElement('p');
  line.textContent = text;
  target.append(line);
  while (target.childElementCount > keptMessages) target.firstElementChild?.remove();
}

// How long the regions still settle; never more than the settling time, whatever the clock did.
function settlingFor(): number {
  const left = movedAt + announcerTiming.settleMs - announcerTiming.now();
  return Math.min(Math.max(left, 0), announcerTiming.settleMs);
}

function flushWhenSettled() {
  if (flushScheduled) return;
  flushScheduled = true;
  const movesBefore = moves;
  announcerTiming.later(() => {
    flushScheduled = false;
    // Moved again meanwhile: the wait starts over.
    if (moves !== movesBefore && settlingFor() > 0) {
      flushWhenSettled();
      return;
    }
    for (const { text, politeness } of waiting.splice(0)) add(text, politeness);
  }, settlingFor());
}

export function announce(message: string, politeness: Politeness = 'polite') {
  const text = message.trim();
  if (text === '') return;
  if (waiting.length > 0 || settlingFor() > 0) {
    waiting.push({ text, politeness });
    flushWhenSettled();
    return;
  }
  add(text, politeness);
}

// Moves both regions into `host`. A modal dialog hides everything outside it from assistive
// technology, the regions too, so they move into the dialog on top while it is open. What they
// held has been spoken; it is dropped so that the move repeats nothing.
export function hostAnnouncer(host: HTMLElement) {
  for (const politeness of ['polite', 'assertive'] as const) {
    const target = region(politeness);
    if (target.parentElement === host) continue;
    target.replaceChildren();
    host.append(target);
    movedAt = announcerTiming.now();
    moves += 1;
  }
}
