/** The integrations section's operations over the data controller and the
 *  host's URL opener. Connection page addresses are opened only when they
 *  are https (or plain http to this machine in a development build, which
 *  includes builds configured for the local stand-in) and their origin is
 *  the backend's, the web site's or a provider sign-in page's. */
import { connectUrlAllowed } from '../../core/calendar/links';
import type { Provider } from '../../core/calendar/api';
import type { TasksConfig } from '../../core/calendar/parse';
import type { Connection } from '../../core/controller/serverData';
import type { OnlineOutcome } from '../../core/net/netDataController';
import type { IntegrationsOps } from './IntegrationsSection';

export interface CalendarDataOps {
  googleConnectUrl(locale: string, provider?: Provider, options?: { blocksFor?: string }): Promise<string>;
  refreshGoogle(): Promise<void>;
  disconnectCalendar(id: string): Promise<OnlineOutcome>;
  selectCalendars(id: string, selection: Readonly<Record<string, boolean>>): Promise<OnlineOutcome>;
  setTasksAccount(id: string): Promise<OnlineOutcome>;
  setBlocksTarget(id: string, on: boolean): Promise<OnlineOutcome>;
  configureGoogleTasks(config: TasksConfig): Promise<OnlineOutcome>;
}

const PROVIDER_ORIGINS = ['https://accounts.google.com', 'https://login.microsoftonline.com'];
const LOOPBACK_HTTP = /^http:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d+)?(\/|$)/;

export function connectOrigins(backendUrl: string, siteUrl: string): string[] {
  const origin = (u: string) => {
    try {
      return new URL(u).origin;
    } catch {
      return null;
    }
  };
  return [origin(backendUrl), origin(siteUrl), ...PROVIDER_ORIGINS].filter((o): o is string => o !== null);
}

export function isDevelopmentBuild(backendUrl: string): boolean {
  const env = (import.meta as { env?: { DEV?: boolean } }).env;
  return env?.DEV === true || LOOPBACK_HTTP.test(backendUrl);
}

export function hasCalendarOps(data: unknown): data is CalendarDataOps {
  return typeof (data as Partial<CalendarDataOps>).googleConnectUrl === 'function';
}

export function integrationsOps(
  data: CalendarDataOps & { getState(): { status: string } & Partial<{ connections: readonly Connection[] }> },
  openUrl: (url: string) => Promise<void>,
  config: { backendUrl: string; siteUrl: string },
  usage?: (name: string) => void,
): IntegrationsOps {
  const origins = connectOrigins(config.backendUrl, config.siteUrl);
  const development = isDevelopmentBuild(config.backendUrl);
  return {
    connectUrl: (locale, provider, options) => data.googleConnectUrl(locale, provider, options),
    refresh: () => data.refreshGoogle(),
    connections: () => {
      const s = data.getState();
      return s.connections ?? [];
    },
    disconnect: (id) => data.disconnectCalendar(id),
    selectCalendars: (id, selection) => data.selectCalendars(id, selection),
    setTasksAccount: (id) => data.setTasksAccount(id),
    setBlocksTarget: (id, on) => data.setBlocksTarget(id, on),
    configureGoogleTasks: (config) => data.configureGoogleTasks(config),
    allowed: (url) => connectUrlAllowed(url, origins, development),
    open: openUrl,
    ...(usage ? { usage } : {}),
  };
}
