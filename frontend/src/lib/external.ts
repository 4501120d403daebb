import { openInBrowser } from '../bridge';

// Opens an http(s) address in the system browser; anything else is ignored.
export function openExternal(address: string): void {
  if (!/^https?:\/\//i.test(address)) return;
  openInBrowser(address).catch(() => {
    window.open(address, '_blank', 'noopener,noreferrer');
  });
}
