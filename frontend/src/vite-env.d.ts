/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_NOXAR_API_HOST?: string;
  readonly VITE_NOXAR_COMMUNITY_SITE?: string;
  readonly VITE_NOXAR_COMMUNITY_SITE_NAME?: string;
  readonly VITE_NOXAR_MANAGEMENT_SITE?: string;
  readonly VITE_NOXAR_COMMUNITY_URL?: string;
  readonly VITE_NOXAR_DOCS_URL?: string;
  readonly VITE_NOXAR_GITHUB_API_HOST?: string;
  readonly VITE_NOXAR_GITHUB_WEB_HOST?: string;
  readonly VITE_NOXAR_REPOSITORY?: string;
  readonly VITE_NOXAR_UPDATE_HOST?: string;
  readonly VITE_NOXAR_E2E?: string;
}
