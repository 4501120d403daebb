import { useLayoutEffect, useRef, type KeyboardEvent, type RefObject } from 'react';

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

// A modal dialog takes the focus when it opens (and again when a dialog over it closes, `active`
// turning true) and gives it back to where it was when it goes.
export function useDialogFocus(ref: RefObject<HTMLElement | null>, active = true) {
  const before = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    before.current = document.activeElement as HTMLElement | null;
    return () => {
      if (before.current?.isConnected) before.current.focus();
    };
  }, []);
  useLayoutEffect(() => {
    const dialog = ref.current;
    if (active && dialog && !dialog.contains(document.activeElement)) dialog.focus();
  }, [active, ref]);
}
