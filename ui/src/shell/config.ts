/** Deployment values from the build settings, defaulting to the local
 * stand-in backend. */
export interface AppConfig {
  backendUrl: string;
  backendKey: string;
  siteUrl: string;
  version: string;
  /** Where "report a problem" mails go. */
  supportEmail: string;
}

const env = (import.meta as { env?: Record<string, string | undefined> }).env ?? {};

export const config: AppConfig = {
  backendUrl: (env.VITE_BACKEND_URL || 'http://127.0.0.1:54321').replace(/\/+$/, ''),
  backendKey: env.VITE_BACKEND_KEY || 'sb_publishable_tovira_local_dev_key_0000000001',
  siteUrl: (env.VITE_SITE_URL || 'http://127.0.0.1:54321/site').replace(/\/+$/, ''),
  version: env.VITE_APP_VERSION || '0.1.15',
  supportEmail: env.VITE_SUPPORT_EMAIL || 'support@tovira.app',
};
