import { useLayoutEffect, useState, type RefObject } from 'react';

// The header stays on top while the page scrolls only while it leaves most of the window to the
// page: in a short window, at a large zoom or with a language that wraps it into many rows it
// scrolls away with the page, so the list below it can be seen.
export const stickyHeaderShare = 1 / 3;

export function useHeaderSticky(header: RefObject<HTMLElement | null>): boolean {
  const [sticky, setSticky] = useState(true);
  useLayoutEffect(() => {
    const element = header.current;
    if (!element) return;
    const measure = () => setSticky(element.getBoundingClientRect().height <= window.innerHeight * stickyHeaderShare);
    measure();
    const observer = typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(measure);
    observer?.observe(element);
    window.addEventListener('resize', measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [header]);
  return sticky;
}
