import { useLayoutEffect, useRef, useSyncExternalStore, type KeyboardEvent, type RefObject } from 'react';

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
  // Where the focus goes when the last dialog closes and the place it came from is gone.
  afterClose?: () => HTMLElement | null;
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

  useLayoutEffect(() => {
    if (!open) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const below = topDialog();
    if (below) below.kept = before && below.element()?.contains(before) ? before : null;
    const me: OpenDialog = { rank: layerRank[layer], order: ++openings, element: () => ref.current, kept: null };
    entry.current = me;
    changeOpenDialogs([...openDialogs, me]);
    return () => {
      entry.current = null;
      changeOpenDialogs(openDialogs.filter((d) => d !== me));
      // A dialog still open takes the focus back itself as it comes on top.
      if (openDialogs.length > 0) return;
      const back = before && before !== document.body && before.isConnected ? before : latest.current.afterClose?.();
      back?.focus();
    };
  }, [open, layer, ref]);

  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!open || !dialog) return;
    dialog.inert = !isTop;
    if (!isTop || dialog.contains(document.activeElement)) return;
    const kept = entry.current?.kept;
    const target = kept?.isConnected && dialog.contains(kept) ? kept : (latest.current.firstFocus?.(dialog) ?? dialog);
    target.focus();
  }, [isTop, open, ref]);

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
