// Test support for the component tests: a native side that answers by command, and the
// connection component as the root component places it.
import { createElement } from 'react';
import { afterEach, beforeEach } from 'vitest';
import type { NativeEvent } from '../bridge';
import type { CommandName } from '../commands';
import type { GameFolder } from '../gameFolder';
import { announcerTiming, installAnnouncer } from '../lib/announcer';
import { defaultPreferences } from '../lib/preferences';
import { initialUpdateState } from '../lib/release';
import type { Language } from '../lib/language';
import type { ServerEntry } from '../lib/servers';
import { DirectConnection, type ConnectionMode } from './DirectConnection';
import { SettingsDrawer } from './SettingsDrawer';

// Commands without an answer here never answer. `emit` sends an event to the page's listeners.
export function fakeNative(answer: (cmd: CommandName, args: Record<string, unknown>) => unknown) {
  const listeners = new Set<{ event: string; handler: (e: NativeEvent<unknown>) => void }>();
  window.__NOXAR__ = {
    invoke: async (cmd, args = {}) => {
      const value = answer(cmd as CommandName, args);
      return value === undefined ? new Promise(() => undefined) : value;
    },
    listen: async (event, handler) => {
      const entry = { event, handler };
      listeners.add(entry);
      return () => listeners.delete(entry);
    },
    open: async () => undefined,
  };
  return {
    emit: (event: string, payload: unknown) => {
      for (const l of [...listeners]) if (l.event === event) l.handler({ event, payload });
    },
    listening: (event: string) => [...listeners].some((l) => l.event === event),
  };
}

export function connectionPanel(slot: HTMLElement, language: Language, mode: ConnectionMode, selected: ServerEntry | null = null) {
  return createElement(DirectConnection, {
    selected,
    skyrimDir: 'C:/Games/Skyrim',
    language,
    playerName: '',
    ensureReady: async () => true,
    onBusyChange: () => undefined,
    onConnected: () => undefined,
    mode,
    onOptions: () => undefined,
    onProfilesChange: () => undefined,
    container: slot,
  });
}

// The game folder state the set-up dialogs read, closed and idle unless `change` says otherwise.
export function setupFolder(change: Partial<GameFolder>): GameFolder {
  return {
    setupOpen: false,
    missingOpen: false,
    pathInput: '',
    setPathInput: () => undefined,
    setupMessage: '',
    checking: false,
    environmentCheck: undefined,
    autoDetect: async () => '',
    saveFolder: async () => undefined,
    chooseAgain: () => undefined,
    ...change,
  } as unknown as GameFolder;
}

// Listens to what the page says through the announcer from now on, polite and assertive apart.
// Every message counts, also one the regions have dropped since.
export function announcements() {
  const heard = { polite: [] as string[], assertive: [] as string[] };
  const record = (changes: MutationRecord[]) => {
    for (const change of changes) {
      const id = (change.target as HTMLElement).id;
      const into = id === 'noxar-announcer-polite' ? heard.polite : id === 'noxar-announcer-assertive' ? heard.assertive : null;
      for (const node of into ? change.addedNodes : []) into?.push(node.textContent ?? '');
    }
  };
  const observer = new MutationObserver(record);
  observer.observe(document, { childList: true, subtree: true });
  return {
    // Records not yet handed to the observer are taken too.
    heard: () => {
      record(observer.takeRecords());
      return heard;
    },
    stop: () => observer.disconnect(),
  };
}

// In each case of the calling file: what the page said through the announcer during the case.
export function announcementsOfEachCase() {
  let listening: ReturnType<typeof announcements> | undefined;
  const settle = announcerTiming.settleMs;
  // What is said, not when a moved region has settled (the announcer's own tests cover that).
  beforeEach(() => {
    announcerTiming.settleMs = 0;
    installAnnouncer();
    listening = announcements();
  });
  afterEach(() => {
    listening?.stop();
    announcerTiming.settleMs = settle;
  });
  return () => listening!.heard();
}

// The settings drawer as the root component opens it, over a saved game folder.
export function settingsDrawer(change: Partial<Parameters<typeof SettingsDrawer>[0]> = {}) {
  const folder = { savedDir: 'C:/Games/Skyrim', pathInput: 'C:/Games/Skyrim', setupMessage: '', checking: false, setPathInput: () => undefined } as unknown as GameFolder;
  return createElement(SettingsDrawer, {
    language: 'en',
    onLanguage: () => undefined,
    preferences: defaultPreferences,
    onPreferences: () => undefined,
    storageError: false,
    folder,
    clearHistory: () => true,
    presence: { state: 'disabled' },
    steam: null,
    onSteam: () => undefined,
    update: initialUpdateState,
    onCheckUpdate: () => undefined,
    openExternal: () => undefined,
    onClose: () => undefined,
    ...change,
  });
}
