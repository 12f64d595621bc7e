/** The connection operations of the data controller: each change runs an
 *  online action and, on success, updates the in-memory connections and
 *  events the same way the backend did, so the views follow at once. */
import type { OnlineOutcome } from '../net/netDataController';
import type { CalendarEvent, Connection } from '../controller/serverData';
import type { CalendarApi, Provider } from './api';
import { loadCalendarData } from './api';
import { tasksConfigProblem, type CalendarConnection, type TasksConfig } from './parse';

export interface CalendarHost {
  readonly api: CalendarApi;
  connections(): readonly Connection[];
  events(): readonly CalendarEvent[];
  replace(data: { connections?: readonly Connection[]; events?: readonly CalendarEvent[] }): void;
  runOnline(action: string, input: unknown): Promise<OnlineOutcome>;
  token(): string | null;
  ready(): boolean;
  now(): number;
}

export interface ConnectOptions {
  /** A blocks consent for this (Microsoft) connection. */
  readonly blocksFor?: string;
}

/** The connection page address; rejects with `GoogleApiError`. */
export function googleConnectUrl(host: CalendarHost, locale: string, provider: Provider = 'google', options: ConnectOptions = {}): Promise<string> {
  const token = host.token();
  const body: Record<string, unknown> = { locale: locale === 'en' ? 'en' : 'de' };
  if (options.blocksFor) {
    body.blocks = true;
    body.account = options.blocksFor;
  }
  if (!token) return Promise.reject(new Error('google_401'));
  return host.api.connectUrl(token, provider, body);
}

/** Re-reads connections and events when ready; failures change nothing. */
export async function refreshGoogle(host: CalendarHost): Promise<void> {
  const token = host.token();
  if (!host.ready() || !token) return;
  try {
    host.replace(await loadCalendarData(host.api, token, host.now()));
  } catch {
    // The previous lists stay.
  }
}

const update = (host: CalendarHost, id: string, patch: (c: Connection) => Connection) =>
  host.replace({ connections: host.connections().map((c) => (c.id === id ? patch(c) : c)) });

export async function disconnectCalendar(host: CalendarHost, id: string): Promise<OnlineOutcome> {
  const outcome = await host.runOnline('integration.disconnect', { id });
  if (outcome.ok) {
    const connections = host.connections().filter((c) => c.id !== id);
    // Without any connection no event can remain, even one without an integration id.
    const events = connections.length === 0 ? [] : host.events().filter((e) => e.integration_id !== id);
    host.replace({ connections, events });
  }
  return outcome;
}

export async function disconnectGoogle(host: CalendarHost): Promise<OnlineOutcome> {
  const google = host.connections().find((c) => c.provider === 'google' && c.tasks_account);
  if (!google) return { ok: false, reason: 'error' };
  return disconnectCalendar(host, google.id);
}

export async function selectCalendars(host: CalendarHost, id: string, selection: Readonly<Record<string, boolean>>): Promise<OnlineOutcome> {
  const outcome = await host.runOnline('integration.select_calendars', { id, selection });
  if (outcome.ok) update(host, id, (c) => ({ ...c, calendar_selection: { ...selection } }));
  return outcome;
}

export async function setTasksAccount(host: CalendarHost, id: string): Promise<OnlineOutcome> {
  const outcome = await host.runOnline('google.set_tasks_account', { id });
  if (outcome.ok) host.replace({ connections: host.connections().map((c) => ({ ...c, tasks_account: c.id === id })) });
  return outcome;
}

export async function setBlocksTarget(host: CalendarHost, id: string, on: boolean): Promise<OnlineOutcome> {
  const outcome = await host.runOnline('integration.set_blocks_target', { id, on });
  if (outcome.ok) {
    if (on) host.replace({ connections: host.connections().map((c) => ({ ...c, blocks_target: c.id === id })) });
    else update(host, id, (c) => ({ ...c, blocks_target: false }));
  }
  return outcome;
}

export async function configureGoogleTasks(host: CalendarHost, config: TasksConfig): Promise<OnlineOutcome> {
  const google = host.connections().find((c) => c.provider === 'google' && c.tasks_account) as CalendarConnection | undefined;
  if (!google || tasksConfigProblem(config)) return { ok: false, reason: 'error' };
  const outcome = await host.runOnline('google.configure_tasks', { id: google.id, config });
  if (outcome.ok) update(host, google.id, (c) => ({ ...c, tasks: { ...(c as CalendarConnection).tasks, config } }));
  return outcome;
}
