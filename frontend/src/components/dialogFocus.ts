import { useEffect, useLayoutEffect, useRef, useSyncExternalStore, type KeyboardEvent, type RefObject } from 'react';
import { hostAnnouncer } from '../lib/announcer';

const focusable =
  'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), summary, [tabindex="0"]';

// Keeps Tab inside a container over its visible, enabled controls.
export function trapTab(event: KeyboardEvent<HTMLElement>, container: HTMLElement | null, selector = focusable) {
  if (event.key !== 'Tab' || !container) return;
  const items = [...container.querySelectorAll<HTMLElement>(selector)].filter((e) => e.offsetParent !== null || e === document.activeElement);
  event.preventDefault();
  if (items.length === 0) return;
  const index = items.indexOf(document.activeElement as HTMLElement);
  const next = event.shiftKey ? (index <= 0 ? items.length - 1 : index - 1) : index === -1 || index === items.length - 1 ? 0 : index + 1;
  items[next].focus();
}

// Overlay layers from bottom to top; within one layer the dialog opened last lies on top.
export type DialogLayer = 'setup' | 'missing' | 'drawer' | 'crash' | 'splash';
const layerRank: Record<DialogLayer, number> = { setup: 0, missing: 1, drawer: 2, crash: 2, splash: 3 };

interface OpenDialog {
  rank: number;
  order: number;
  element: () => HTMLElement | null;
  // Where the focus was when a dialog above took it.
  kept: HTMLElement | null;
}

let openDialogs: OpenDialog[] = [];
let openings = 0;
const listeners = new Set<() => void>();

function topDialog(): OpenDialog | undefined {
  let top: OpenDialog | undefined;
  for (const d of openDialogs) if (!top || d.rank > top.rank || (d.rank === top.rank && d.order > top.order)) top = d;
  return top;
}

function changeOpenDialogs(next: OpenDialog[]) {
  openDialogs = next;
  // What the page announces is heard only from within the modal dialog on top.
  hostAnnouncer(topDialog()?.element() ?? document.body);
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export interface DialogFocusOptions {
  // False while the dialog is not shown (for a component that stays mounted).
  open?: boolean;
  onEscape?: () => void;
  tabSelector?: string;
  // What takes the focus when the dialog comes on top; the dialog itself when this gives nothing.
  firstFocus?: (dialog: HTMLElement) => HTMLElement | null;
  // What takes the focus when the dialog comes on top again after one above it closed; the
  // place it had before when this gives nothing.
  focusOnReturn?: (dialog: HTMLElement) => HTMLElement | null;
  // Where the focus goes when the last dialog closes and the place it came from is gone.
  afterClose?: () => HTMLElement | null;
}

const onPage = (e: Element | null | undefined): e is HTMLElement => e instanceof HTMLElement && e !== document.body && e.isConnected;

// The page's own place for the focus when nothing better is left: the heading of the main view.
export function pageHeading(): HTMLElement | null {
  const heading = document.querySelector<HTMLElement>('#main h1');
  if (heading && !heading.hasAttribute('tabindex')) heading.tabIndex = -1;
  return heading;
}

// Focuses the first of `targets` that takes it. When none could take it yet (still disabled or
// inert while the page is being updated), or the update took it away again, they get a second
// chance once the update is painted.
export function focusFirst(targets: (() => HTMLElement | null | undefined)[]) {
  const tryAll = () => {
    for (const target of targets) {
      const element = target();
      if (!onPage(element)) continue;
      element.focus();
      if (document.activeElement === element) return true;
    }
    return false;
  };
  tryAll();
  window.requestAnimationFrame(() => {
    if (!onPage(document.activeElement)) tryAll();
  });
}

// One rule for every modal layer: only the top-most open dialog holds the focus, keeps Tab inside
// and answers Escape. A dialog below is inert while one lies above it and takes the focus back,
// where it had it, when that one closes; the last one to close gives it back to the page.
export function useDialogFocus(ref: RefObject<HTMLElement | null>, layer: DialogLayer, options: DialogFocusOptions = {}) {
  const { open = true } = options;
  const latest = useRef(options);
  latest.current = options;
  const entry = useRef<OpenDialog | null>(null);
  const isTop = useSyncExternalStore(subscribe, () => entry.current !== null && topDialog() === entry.current);
  // Whether the dialog has been on top, and whether one above it took the focus away since.
  const wasTop = useRef(false);
  const covered = useRef(false);

  useLayoutEffect(() => {
    if (!open) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const below = topDialog();
    if (below) below.kept = before && below.element()?.contains(before) ? before : null;
    const me: OpenDialog = { rank: layerRank[layer], order: ++openings, element: () => ref.current, kept: null };
    wasTop.current = false;
    covered.current = false;
    entry.current = me;
    changeOpenDialogs([...openDialogs, me]);
    return () => {
      entry.current = null;
      changeOpenDialogs(openDialogs.filter((d) => d !== me));
      // A dialog still open takes the focus back itself as it comes on top.
      if (openDialogs.length > 0) return;
      focusFirst([() => before, () => latest.current.afterClose?.(), pageHeading]);
    };
  }, [open, layer, ref]);

  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!open || !dialog) return;
    dialog.inert = !isTop;
    if (!isTop) {
      covered.current = wasTop.current;
      return;
    }
    wasTop.current = true;
    const returning = covered.current;
    covered.current = false;
    if (dialog.contains(document.activeElement)) return;
    const kept = entry.current?.kept;
    const { firstFocus, focusOnReturn } = latest.current;
    const chosen = returning ? focusOnReturn?.(dialog) : null;
    const target = chosen ?? (kept?.isConnected && dialog.contains(kept) ? kept : (firstFocus?.(dialog) ?? dialog));
    target.focus();
  }, [isTop, open, ref]);

  // Keys that reach the page rather than the dialog (the focus fell to the body) are the top
  // dialog's too: Escape still closes it and Tab comes back into it.
  useEffect(() => {
    if (!open || !isTop) return;
    const onDocumentKey = (event: globalThis.KeyboardEvent) => {
      const dialog = ref.current;
      if (event.defaultPrevented || !dialog || (event.target instanceof Node && dialog.contains(event.target))) return;
      if (onPage(event.target as Element | null)) return;
      const { onEscape, firstFocus } = latest.current;
      if (event.key === 'Escape' && onEscape) {
        event.preventDefault();
        onEscape();
      } else if (event.key === 'Tab') {
        event.preventDefault();
        (firstFocus?.(dialog) ?? dialog).focus();
      }
    };
    document.addEventListener('keydown', onDocumentKey);
    return () => document.removeEventListener('keydown', onDocumentKey);
  }, [open, isTop, ref]);

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (!isTop) return;
    const { onEscape, tabSelector } = latest.current;
    if (event.key === 'Escape' && onEscape) {
      event.preventDefault();
      onEscape();
      return;
    }
    trapTab(event, ref.current, tabSelector);
  };
  return { isTop, onKeyDown };
}
