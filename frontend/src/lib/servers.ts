// Server records as the page uses them: list entries, the key that identifies a server
// everywhere, and search folding.

export interface ServerEntry {
  id: string;
  name: string;
  ip: string;
  port: number;
  players: number;
  maxPlayers: number;
  gamemode?: string;
  countryCode?: string;
  resourceUrl?: unknown;
  masterUrl?: unknown;
  serverMasterKey?: unknown;
  offline?: unknown;
  runtimeSource?: unknown;
  profileId?: unknown;
  serverStatus?: 'online' | 'offline';
  description?: string;
  tags?: string[];
  website?: string;
  discordUrl?: string;
  bannerUrl?: string;
  iconUrl?: string;
  [extra: string]: unknown;
}

export function serverKey(server: { ip?: unknown; port?: unknown }): string {
  let host = String(server.ip ?? '').trim().toLowerCase();
  if (host.startsWith('[')) host = host.slice(1);
  if (host.endsWith(']')) host = host.slice(0, -1);
  return `${host}:${String(server.port)}`;
}

export function withListDefaults<T extends { ip?: unknown; port?: unknown }>(
  server: T,
): T & { id: string; players: number; maxPlayers: number } {
  const s = server as T & { id?: unknown; players?: unknown; maxPlayers?: unknown };
  const missing = (v: unknown) => v === undefined || v === null;
  return {
    ...server,
    id: missing(s.id) || s.id === '' ? serverKey(server) : (s.id as string),
    players: missing(s.players) || s.players === 0 ? 0 : (s.players as number),
    maxPlayers: missing(s.maxPlayers) || s.maxPlayers === 0 ? 0 : (s.maxPlayers as number),
  };
}

export function foldSearch(text: string): string {
  return text.normalize('NFKD').replace(/\p{M}/gu, '').toLowerCase().replace(/ß/g, 'ss');
}

// 3: the folded name is the folded query; 2: starts with it; 1: contains it; else 0.
export function nameScore(name: string, foldedQuery: string): number {
  return foldedNameScore(foldSearch(name), foldedQuery);
}

export function foldedNameScore(folded: string, foldedQuery: string): number {
  if (folded === foldedQuery) return 3;
  if (folded.startsWith(foldedQuery)) return 2;
  if (folded.includes(foldedQuery)) return 1;
  return 0;
}
