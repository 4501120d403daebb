// Addresses and names that come from outside: only what passes here reaches a link or an image.

export function safeLinkUrl(value: unknown, httpsOnly = false): string | undefined {
  if (typeof value !== 'string' || value === '' || value.length > 2048) return undefined;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return undefined;
  }
  const schemeOk = httpsOnly
    ? url.protocol === 'https:'
    : url.protocol === 'https:' || url.protocol === 'http:';
  if (!schemeOk || url.username !== '' || url.password !== '') return undefined;
  return url.href;
}

// Direction controls (marks, embeddings, overrides, isolates) removed, for places that cannot
// isolate a text from its neighbours, such as the options of a <select>.
export function withoutDirectionControls(text: string): string {
  return text.replace(/[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '');
}

export function httpsImageUrl(value: unknown): string | undefined {
  const text = typeof value === 'string' ? value : '';
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return undefined;
  }
  if (url.protocol !== 'https:' || url.username !== '' || url.password !== '') return undefined;
  return url.href;
}

// Controls, C1 controls, angle brackets, zero-width and direction marks, invisible operators
// and the byte-order mark.
const forbiddenInName = /[\u0000-\u001f\u007f-\u009f<>\u200b-\u200f\u202a-\u202e\u2060-\u206f\ufeff]/u;

export function isValidPlayerName(text: string): boolean {
  const trimmed = text.trim();
  return [...trimmed].length <= 32 && !forbiddenInName.test(trimmed);
}
