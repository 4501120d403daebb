import { useEffect } from 'react';
import { pageHeading } from './dialogFocus';

// Whatever takes a focused control away (a row that leaves the favourites) or disables it hands
// the focus to the view's heading instead of the page body. The engine says nothing when the
// focused element leaves the page, so the page's changes are watched for it.
export function useFocusRescue() {
  useEffect(() => {
    let last: HTMLElement | null = null;
    const onFocusIn = (event: FocusEvent) => {
      last = event.target instanceof HTMLElement ? event.target : null;
    };
    const rescue = () => {
      const now = document.activeElement;
      if (!last || (now && now !== document.body && !now.matches(':disabled'))) return;
      if (last.isConnected && !last.matches(':disabled')) return;
      last = null;
      pageHeading()?.focus({ preventScroll: true });
    };
    const observer = new MutationObserver(rescue);
    observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['disabled'] });
    document.addEventListener('focusin', onFocusIn);
    return () => {
      observer.disconnect();
      document.removeEventListener('focusin', onFocusIn);
    };
  }, []);
}
