// The saved game folder, its checks and the setup dialogs' state.

import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, invoke } from './bridge';
import type { EnvironmentCheck, InstallCheck } from './commands';
import { appTexts } from './i18n/app';
import type { Language } from './lib/language';
import { keys, readKey, writeKey } from './lib/storage';

export function isReady(check: InstallCheck | undefined): boolean {
  if (!check) return false;
  return Boolean(check.has_game ?? check.has_skse);
}

const folderArg = (text: string) => {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
};

export function useGameFolder(language: Language) {
  const [savedDir, setSavedDirState] = useState(() => readKey(keys.skyrimDir) ?? '');
  const [pathInput, setPathInput] = useState(savedDir);
  const [setupMessage, setSetupMessage] = useState('');
  const [checking, setChecking] = useState(false);
  const [setupOpen, setSetupOpen] = useState(false);
  const [missingOpen, setMissingOpen] = useState(false);
  const [installCheck, setInstallCheck] = useState<InstallCheck>();
  const [environmentCheck, setEnvironmentCheck] = useState<EnvironmentCheck>();
  const savedRef = useRef(savedDir);
  const languageRef = useRef(language);
  languageRef.current = language;

  const setSavedDir = useCallback((dir: string) => {
    savedRef.current = dir;
    setSavedDirState(dir);
    writeKey(keys.skyrimDir, dir);
  }, []);

  const checkInstall = (dir: string | null) =>
    invoke('check_skyrim_install_with_language', { skyrimDir: dir, language: languageRef.current });
  const checkEnvironment = (dir: string | null) =>
    invoke('check_skyrim_environment_with_language', { skyrimDir: dir, language: languageRef.current });

  // Start-up check, again after every language change so the messages follow the language.
  useEffect(() => {
    let current = true;
    const run = async () => {
      const saved = (readKey(keys.skyrimDir) ?? '').trim();
      if (readKey(keys.setupDone) !== '1' || saved === '') {
        setSetupOpen(true);
        const answer = await checkInstall(null);
        if (!current) return;
        if (answer.resolved_path) setPathInput(answer.resolved_path);
        setSetupMessage(answer.message ?? '');
        setInstallCheck(answer);
        return;
      }
      const install = await checkInstall(saved);
      if (!current) return;
      // The answer speaks the new language; an older message from a save would not.
      setSetupMessage('');
      setInstallCheck(install);
      const environment = await checkEnvironment(saved);
      if (!current) return;
      setEnvironmentCheck(environment);
      if (!isReady(install)) setMissingOpen(true);
    };
    run().catch((error) => {
      if (current) setSetupMessage(errorText(error));
    });
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [language]);

  const ensureReady = useCallback(async (): Promise<boolean> => {
    const saved = savedRef.current;
    if (saved.trim() === '') {
      setSetupOpen(true);
      setSetupMessage(appTexts[languageRef.current].setupChoosePath);
      return false;
    }
    const install = await checkInstall(saved.trim());
    setInstallCheck(install);
    const environment = await checkEnvironment(saved.trim());
    setEnvironmentCheck(environment);
    if (isReady(install)) {
      if (install.resolved_path && install.resolved_path !== saved) {
        setSavedDir(install.resolved_path);
        setPathInput(install.resolved_path);
      }
      return true;
    }
    setMissingOpen(true);
    return false;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [setSavedDir]);

  const saveFolder = useCallback(async () => {
    setChecking(true);
    setSetupMessage('');
    try {
      const dir = folderArg(pathInput);
      const install = await checkInstall(dir);
      const environment = await checkEnvironment(dir);
      setInstallCheck(install);
      setEnvironmentCheck(environment);
      setSetupMessage(install.message ?? '');
      if (isReady(install) && install.resolved_path) {
        setSavedDir(install.resolved_path);
        setPathInput(install.resolved_path);
        setSetupOpen(false);
        setMissingOpen(false);
        writeKey(keys.setupDone, '1');
      } else {
        setMissingOpen(true);
      }
    } catch (error) {
      setSetupMessage(errorText(error));
    } finally {
      setChecking(false);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pathInput, setSavedDir]);

  // Answers what came of it, for the player who cannot see the field and its message change.
  const autoDetect = useCallback(async (): Promise<string> => {
    try {
      const install = await checkInstall(null);
      const environment = await checkEnvironment(install.resolved_path ?? null);
      setInstallCheck(install);
      setEnvironmentCheck(environment);
      setSetupMessage(install.message ?? '');
      if (install.resolved_path) setPathInput(install.resolved_path);
      return install.message || install.resolved_path || '';
    } catch (error) {
      // Detection failures are not shown, only told.
      return errorText(error);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const importSettings = useCallback(
    // Answers what to tell the player when no settings file was found, else undefined.
    async (onServer: (server: Record<string, unknown>) => void): Promise<string | undefined> => {
      try {
        const asked = pathInput.trim() === '' ? savedRef.current : pathInput;
        const answer = await invoke('import_noxar_settings_with_language', {
          skyrimDir: folderArg(asked),
          language: languageRef.current,
        });
        setSetupMessage(answer.message ?? '');
        if (answer.found !== true) return answer.message || appTexts[languageRef.current].importNone;
        if (answer.server_ip && answer.server_port) {
          onServer({
            name: 'Imported Noxar',
            ip: answer.server_ip,
            port: answer.server_port,
            masterUrl: answer.master ?? '',
            serverMasterKey: answer.server_master_key ?? '',
            offline: answer.offline,
            profileId: answer.profile_id ?? 1,
          });
        }
        if (answer.path && asked.trim() === '' && installCheck?.resolved_path) {
          setPathInput(installCheck.resolved_path);
        }
      } catch {
        // Import failures are not shown.
      }
      return undefined;
    },
    [pathInput, installCheck],
  );

  const openSetup = useCallback(() => {
    setPathInput(savedRef.current);
    setSetupOpen(true);
  }, []);

  const chooseAgain = useCallback(() => {
    setMissingOpen(false);
    setSetupOpen(true);
  }, []);

  return {
    savedDir,
    pathInput,
    setPathInput,
    setupMessage,
    checking,
    setupOpen,
    missingOpen,
    installCheck,
    environmentCheck,
    ensureReady,
    saveFolder,
    autoDetect,
    importSettings,
    openSetup,
    chooseAgain,
  };
}

export type GameFolder = ReturnType<typeof useGameFolder>;

// The folder's status line: the last save's message, else the check of the saved folder.
export function folderStatus(folder: Pick<GameFolder, 'setupMessage' | 'installCheck'>): string {
  return folder.setupMessage !== '' ? folder.setupMessage : (folder.installCheck?.message ?? '');
}

// Whether the set-up dialog's message is a fault of the path in its field: everything but the
// message of a check that found the game is.
export function setupPathRefused(folder: Pick<GameFolder, 'setupMessage' | 'installCheck'>): boolean {
  const check = folder.installCheck;
  return folder.setupMessage !== '' && !(isReady(check) && check?.message === folder.setupMessage);
}
