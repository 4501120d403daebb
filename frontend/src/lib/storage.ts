// Web storage that never stops the page: a failed read is a missing key, writes say whether
// they worked.

function store(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

export function readKey(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string): boolean {
  try {
    const s = store();
    if (!s) return false;
    s.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeKey(key: string): boolean {
  try {
    const s = store();
    if (!s) return false;
    s.removeItem(key);
    return true;
  } catch {
    return false;
  }
}

export const keys = {
  preferences: 'noxar.launcher.preferences.v1',
  profiles: 'noxar.launcher.serverProfiles.v1',
  history: 'noxar.launcher.history.v1',
  favorites: 'noxar.launcher.favorites',
  skyrimDir: 'noxar.launcher.skyrimDir',
  setupDone: 'noxar.launcher.setupDone',
  language: 'noxar.launcher.language',
  endpoint: 'noxar.launcher.endpoint',
} as const;
