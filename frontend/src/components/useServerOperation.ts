// The prepare, join, restore and build-import operations: one at a time, with their progress,
// their outcome and what happened to the game after a join.

import { useEffect, useRef, useState } from 'react';
import { invoke, listen, subscribe } from '../bridge';
import type { PreservedFile } from '../commands';
import { connectionTexts } from '../i18n/connection';
import type { Language } from '../lib/language';
import { connectRequest, isValidTarget, mergeStoredProfile, normalizeProfile, type ServerProfile } from '../lib/profiles';
import { advanceOverall, startOverall, type OverallProgress } from '../lib/overallProgress';
import { exitCodeSuffix, gameOutcome, type GameStatus, type PreparationProgress } from '../lib/progress';
import { serverKey, type ServerEntry } from '../lib/servers';
import { translateSteamError } from '../lib/steamErrors';

export type ConnectionMode = 'player' | 'advanced' | 'hidden';
export type Texts = (typeof connectionTexts)['en'];
// The status is said again in the language shown, so a language switch reaches it too.
type Said = { say: (t: Texts) => string };
const unsaid: Said = { say: () => '' };

export interface OperationInputs {
  selected: ServerEntry | null;
  mode: ConnectionMode;
  skyrimDir: string;
  language: Language;
  playerName: string;
  ensureReady: () => Promise<boolean>;
  onBusyChange: (busy: boolean) => void;
  onConnected: (profile: ServerProfile) => void;
  // The profile an operation works on: it becomes the form and is saved.
  onTarget: (profile: ServerProfile) => void;
}

export function useServerOperation(inputs: OperationInputs) {
  const { language } = inputs;
  const [busy, setBusyState] = useState(false);
  const [progress, setProgress] = useState<PreparationProgress>();
  const [status, setStatus] = useState<Said>(unsaid);
  const [failure, setFailure] = useState('');
  const [gameMessage, setGameMessage] = useState(false);
  // Counts the failures shown, so that the same failure twice is told twice.
  const [failureCount, setFailureCount] = useState(0);
  const [preserved, setPreserved] = useState<PreservedFile[]>([]);
  const [splashServer, setSplashServer] = useState<ServerProfile | null>(null);
  // The whole run as one figure, with the files it verified.
  const [overall, setOverall] = useState<OverallProgress>(startOverall);

  const busyRef = useRef(false);
  // Where the focus was when a join began: the Connect button loses it once it is disabled.
  const focusBeforeRun = useRef<HTMLElement | null>(null);
  const lifecycleId = useRef<string | null>(null);
  const inputsRef = useRef(inputs);
  inputsRef.current = inputs;

  const setBusy = (value: boolean) => {
    busyRef.current = value;
    setBusyState(value);
    inputsRef.current.onBusyChange(value);
  };
  const clearResults = () => {
    setFailure('');
    setGameMessage(false);
    setStatus(unsaid);
    setProgress(undefined);
    setPreserved([]);
  };
  const showFailure = (error: unknown) => {
    setFailure(translateSteamError(error, inputsRef.current.language));
    setGameMessage(false);
    setFailureCount((n) => n + 1);
  };

  // What happened to the game after a join, even minutes later.
  useEffect(() => {
    const t = connectionTexts[language];
    return subscribe<GameStatus>('game-lifecycle', (payload) => {
      if (!payload || !payload.operationId || payload.operationId !== lifecycleId.current) return;
      const outcome = gameOutcome(payload);
      if (!outcome) return;
      if (outcome.kind === 'exited') {
        setStatus({ say: (w) => w.gameExited });
        setFailure('');
        setGameMessage(false);
        return;
      }
      const suffix = outcome.code !== undefined ? exitCodeSuffix(outcome.code, t.exitCode) : '';
      setStatus(unsaid);
      setFailure(`${t[outcome.textKey]} ${outcome.path}${suffix}`);
      setGameMessage(true);
      setFailureCount((n) => n + 1);
    });
  }, [language]);

  // Prepares (join false) or joins the selected server in player mode, else the form's.
  async function run(join: boolean, form: ServerProfile) {
    if (busyRef.current) return;
    const p = inputsRef.current;
    const t = connectionTexts[p.language];
    const target = p.mode === 'player' && p.selected ? mergeStoredProfile(p.selected) : form;
    focusBeforeRun.current = document.activeElement as HTMLElement | null;
    setBusy(true);
    clearResults();
    let unlisten: (() => void) | undefined;
    try {
      if (!isValidTarget(target)) throw new Error(t.invalid);
      if (join && p.selected?.serverStatus === 'offline' && (p.mode === 'player' || serverKey(p.selected) === serverKey(target))) {
        throw new Error(t.serverOffline);
      }
      if (!(await p.ensureReady())) return;
      const operationId = crypto.randomUUID();
      if (join) lifecycleId.current = operationId;
      try {
        unlisten = await listen<PreparationProgress>('server-preparation', (event) => {
          const payload = event.payload;
          if (!payload || payload.operationId !== operationId) return;
          setProgress(payload);
          setOverall((o) => advanceOverall(o, payload));
        });
      } catch {
        // Progress is a comfort; the operation goes on without it.
      }
      setOverall(startOverall());
      setSplashServer(join ? target : null);
      p.onTarget(target);
      const result = await invoke(join ? 'join_server' : 'prepare_server', {
        request: connectRequest(target, p.skyrimDir, p.playerName, operationId),
      });
      setPreserved(Array.isArray(result?.preservedFiles) ? result.preservedFiles : []);
      if (join) {
        setSplashServer(null);
        p.onConnected(target);
      }
      if (join && p.mode === 'player') {
        setStatus({ say: (w) => w.launched });
      } else {
        const order = Array.isArray(result?.loadOrder) ? result.loadOrder.join(', ') : '';
        const downloaded = result?.downloadedFiles ?? 0;
        const cached = result?.cachedFiles ?? 0;
        setStatus({ say: (w) => `${join ? w.launched : w.ready}: ${downloaded} ${w.downloaded}, ${cached} ${w.cached}. ${order}` });
      }
    } catch (error) {
      showFailure(error);
    } finally {
      unlisten?.();
      setBusy(false);
    }
  }

  async function restore() {
    if (busyRef.current) return;
    setBusy(true);
    clearResults();
    try {
      const dir = inputsRef.current.skyrimDir.trim();
      const answer = await invoke('restore_skyrim', { skyrimDir: dir === '' ? null : dir });
      setPreserved(Array.isArray(answer) ? answer : []);
      setStatus({ say: (w) => w.restored });
    } catch (error) {
      showFailure(error);
    } finally {
      setBusy(false);
    }
  }

  // Reads a server build's folder into a profile that connects to `host` (this machine if blank).
  async function importBuild(buildDir: string, host: string) {
    if (busyRef.current || buildDir.trim() === '') return;
    setBusy(true);
    setFailure('');
    setGameMessage(false);
    setStatus(unsaid);
    try {
      const answer = await invoke('import_server_build', {
        buildDir,
        connectHost: host === '' ? '127.0.0.1' : host,
      });
      inputsRef.current.onTarget(normalizeProfile(answer ?? {}));
      setStatus({ say: (w) => w.saved });
    } catch (error) {
      showFailure(error);
    } finally {
      setBusy(false);
    }
  }

  return {
    busy,
    isBusy: () => busyRef.current,
    progress,
    status,
    setStatus,
    failure,
    failureCount,
    clearFailure: () => setFailure(''),
    gameMessage,
    preserved,
    splashServer,
    closeSplash: () => setSplashServer(null),
    overall,
    verifiedFiles: overall.verified.length,
    focusBeforeRun,
    clearResults,
    showFailure,
    run,
    restore,
    importBuild,
  };
}
