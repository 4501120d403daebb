// Saved server profiles and the request a prepare or join sends.

import { config } from '../config';
import { normalizeStoredServer } from './serverList';
import { serverKey } from './servers';
import { keys, readKey, writeKey } from './storage';

export interface ServerProfile {
  name: string;
  ip: string;
  port: number;
  resourceUrl: string;
  masterUrl: string;
  serverMasterKey: string;
  offline: boolean;
  profileId: number;
  runtimeSource: string;
  [extra: string]: unknown;
}

export const defaultMasterUrl = () => config.apiHost;

const emptyToDefault = (v: unknown) => (v === undefined || v === null || v === '' ? '' : v);

export function normalizeProfile(profile: Record<string, unknown>): ServerProfile {
  const { serverStatus: _status, lastHeartbeat: _heartbeat, ...rest } = profile;
  void _status;
  void _heartbeat;
  return {
    ...rest,
    resourceUrl: emptyToDefault(rest.resourceUrl),
    masterUrl: rest.masterUrl === undefined || rest.masterUrl === null ? defaultMasterUrl() : rest.masterUrl,
    serverMasterKey: emptyToDefault(rest.serverMasterKey),
    offline: rest.offline === undefined || rest.offline === null ? false : rest.offline,
    profileId:
      rest.profileId === undefined || rest.profileId === null || rest.profileId === 0 ? 1 : rest.profileId,
    runtimeSource: emptyToDefault(rest.runtimeSource),
  } as ServerProfile;
}

export function isValidPort(port: unknown): port is number {
  return typeof port === 'number' && Number.isInteger(port) && port >= 1 && port <= 65535;
}

export function parseProfiles(text: string | null): ServerProfile[] {
  let value: unknown;
  try {
    value = JSON.parse(text ?? '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  const out: ServerProfile[] = [];
  for (const item of value) {
    const stored = normalizeStoredServer(item);
    if (stored) out.push(normalizeProfile(stored));
  }
  return out;
}

export const loadServerProfiles = () => parseProfiles(readKey(keys.profiles));

export function withProfileSaved(list: readonly ServerProfile[], profile: ServerProfile): ServerProfile[] {
  const key = serverKey(profile);
  return [...list.filter((p) => serverKey(p) !== key), profile];
}

export function withProfileRemoved(list: readonly ServerProfile[], key: string): ServerProfile[] {
  return list.filter((p) => serverKey(p) !== key);
}

export class StorageError extends Error {}

export function storeProfiles(list: readonly ServerProfile[]): void {
  if (!writeKey(keys.profiles, JSON.stringify(list))) {
    throw new StorageError('Saved servers could not be written to web storage');
  }
}

// The saved profile with the server's key, overlaid with every field the server has.
export function mergeStoredProfile(
  server: Record<string, unknown> & { ip?: unknown; port?: unknown },
  saved: readonly ServerProfile[] = loadServerProfiles(),
): ServerProfile {
  const key = serverKey(server);
  const stored = saved.find((p) => serverKey(p) === key);
  const merged: Record<string, unknown> = { ...(stored ?? {}) };
  for (const [k, v] of Object.entries(server)) if (v !== undefined) merged[k] = v;
  return normalizeProfile(merged);
}

export function newProfile(): ServerProfile {
  return normalizeProfile({ name: 'Noxar', ip: '127.0.0.1', port: 7777 });
}

export function isValidTarget(profile: { ip: unknown; port: unknown }): boolean {
  return String(profile.ip ?? '').trim() !== '' && isValidPort(profile.port);
}

export function connectRequest(
  profile: ServerProfile,
  skyrimDir: string,
  playerName: string,
  operationId: string,
): Record<string, unknown> {
  const dir = skyrimDir.trim();
  const name = playerName.trim();
  return {
    ...profile,
    skyrimDir: dir === '' ? null : dir,
    operationId,
    playerName: name === '' ? null : name,
  };
}
