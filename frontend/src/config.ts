// Settings of the build: the online service's addresses. A build may replace each through the
// environment variable named beside it (the end-to-end build points them at loopback fakes).

const env = import.meta.env;

// The launcher's version, put in by the build (vite.config.ts).
declare const __NOXAR_VERSION__: string;

// The end-to-end build names its fake online service by this origin; the launcher it runs in
// gives the service's real address at run time. Other builds never read it.
const e2eOrigin = 'http://e2e-service.invalid';
const e2eService =
  env.VITE_NOXAR_E2E === '1'
    ? (globalThis as { __NOXAR_E2E_SERVICE__?: unknown }).__NOXAR_E2E_SERVICE__
    : undefined;

function setting(value: string | undefined, fallback: string): string {
  const trimmed = (value ?? '').trim();
  const chosen = trimmed === '' ? fallback : trimmed.replace(/\/+$/, '');
  if (typeof e2eService === 'string' && chosen.startsWith(e2eOrigin)) {
    return e2eService.replace(/\/+$/, '') + chosen.slice(e2eOrigin.length);
  }
  return chosen;
}

export const config = {
  // API host: server list, account pages, default master address.
  apiHost: setting(env.VITE_NOXAR_API_HOST, 'https://api.noxhold.net'),
  // The community web site and the name its header button shows.
  communitySite: setting(env.VITE_NOXAR_COMMUNITY_SITE, 'https://noxhold.net'),
  communitySiteName: setting(env.VITE_NOXAR_COMMUNITY_SITE_NAME, 'noxhold.net'),
  // The management site where operators register their servers.
  managementSite: setting(env.VITE_NOXAR_MANAGEMENT_SITE, 'https://manage.noxhold.net'),
  communityUrl: setting(env.VITE_NOXAR_COMMUNITY_URL, 'https://discord.gg/noxhold'),
  docsUrl: setting(env.VITE_NOXAR_DOCS_URL, 'https://docs.noxhold.net'),
  // Release sources: the code-hosting service's API and web hosts, the launcher's repository
  // ("owner/name") and the project's update host.
  githubApiHost: setting(env.VITE_NOXAR_GITHUB_API_HOST, 'https://api.github.com'),
  githubWebHost: setting(env.VITE_NOXAR_GITHUB_WEB_HOST, 'https://github.com'),
  repository: setting(env.VITE_NOXAR_REPOSITORY, 'noxhold/noxar-launcher'),
  updateHost: setting(env.VITE_NOXAR_UPDATE_HOST, 'https://updates.noxhold.net'),
  version: __NOXAR_VERSION__,
} as const;
