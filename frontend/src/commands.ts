// Every command the page sends to the native side, with what it takes and what it answers.
// `invoke` in bridge.ts accepts only these names and these argument shapes. The answers' types
// live here, at the bottom of the page: views and hooks import them, never the reverse.

import type { ReportSummary } from './lib/crashReports';
import type { Language } from './lib/language';
import type { Preferences } from './lib/preferences';
import type { GameStatus } from './lib/progress';

type NoArgs = Record<string, never>;
type FolderArgs = { skyrimDir: string | null };
type FolderInLanguage = FolderArgs & { language: Language };
type ReportSend = { id: string; comment: string; contact: string; includeDump: boolean };

export interface InstallCheck {
  resolved_path?: string | null;
  has_game?: boolean;
  has_skse?: boolean;
  message?: string;
}

export interface EnvironmentCheck extends InstallCheck {
  has_plugins_dir?: boolean;
  can_write_plugins?: boolean;
  has_existing_settings?: boolean;
}

export interface ImportedSettings {
  found?: boolean;
  path?: string | null;
  server_ip?: string | null;
  server_port?: number | null;
  master?: string | null;
  server_master_key?: string | null;
  offline?: boolean;
  profile_id?: number | null;
  message?: string;
}

export interface PresenceStatus {
  state: string;
  discordUser?: unknown;
}

export interface SteamAccount {
  steamId: string;
  personaName: string | null;
}

export interface AccountProfile {
  id?: unknown;
  loginName?: unknown;
  displayName?: unknown;
  email?: unknown;
  discordLinked?: unknown;
}

export interface AccountStatus {
  state: string;
  profile?: AccountProfile | null;
  remembered?: boolean;
  remoteLogout?: boolean | null;
}

export interface PreservedFile {
  backupPath?: string;
}

export interface PreparedServer {
  preservedFiles?: PreservedFile[] | null;
  downloadedFiles?: number;
  cachedFiles?: number;
  loadOrder?: string[];
}

export interface PresenceRequest {
  mode: Preferences['discordActivity'];
  streamerMode: boolean;
  playing: boolean;
  serverName: string | null;
  language: Language;
}

// The native command table holds the same names; a test compares the two.
export interface Commands {
  check_skyrim_install: { args: FolderArgs; answer: InstallCheck };
  check_skyrim_install_with_language: { args: FolderInLanguage; answer: InstallCheck };
  check_skyrim_environment: { args: FolderArgs; answer: EnvironmentCheck };
  check_skyrim_environment_with_language: { args: FolderInLanguage; answer: EnvironmentCheck };
  import_noxar_settings: { args: FolderArgs; answer: ImportedSettings };
  import_noxar_settings_with_language: { args: FolderInLanguage; answer: ImportedSettings };
  steam_account: { args: FolderArgs; answer: SteamAccount };
  prepare_server: { args: { request: Record<string, unknown> }; answer: PreparedServer };
  join_server: { args: { request: Record<string, unknown> }; answer: PreparedServer };
  restore_skyrim: { args: FolderArgs; answer: PreservedFile[] };
  import_server_build: { args: { buildDir: string; connectHost: string }; answer: Record<string, unknown> };
  game_launch_status: { args: NoArgs; answer: GameStatus };
  discord_presence_update: { args: { request: PresenceRequest }; answer: PresenceStatus };
  discord_presence_status: { args: NoArgs; answer: PresenceStatus };
  launcher_account_status: { args: NoArgs; answer: AccountStatus };
  launcher_account_begin: { args: { language: Language }; answer: string };
  launcher_account_cancel: { args: NoArgs; answer: unknown };
  launcher_account_logout: { args: NoArgs; answer: AccountStatus };
  crash_reports_list: { args: NoArgs; answer: ReportSummary[] };
  crash_report_dismiss: { args: { id: string }; answer: unknown };
  crash_report_submit: { args: ReportSend; answer: ReportSummary };
  crash_report_export: { args: ReportSend; answer: string };
  crash_capture_setting: { args: NoArgs; answer: boolean };
  set_crash_capture: { args: { enabled: boolean }; answer: unknown };
  set_crash_report_language: { args: { language: Language }; answer: unknown };
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]['args'];
export type CommandAnswer<C extends CommandName> = Commands[C]['answer'];

// A command without arguments may be called without them.
export type ArgsParam<C extends CommandName> = CommandArgs<C> extends NoArgs ? [args?: NoArgs] : [args: CommandArgs<C>];

export type Invoke = <C extends CommandName>(cmd: C, ...args: ArgsParam<C>) => Promise<CommandAnswer<C>>;
