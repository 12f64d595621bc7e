/** Backend requests of calendar connections: the connection list, the
 *  events of a window around now, and the address of a connection page. */
import { BackendError, isRecord, request, type BackendConfig } from '../../account/request';
import { parseConnections, parseEvents, type CalendarConnection, type FullCalendarEvent } from './parse';

/** A failed connection request: the answer's `error` text when it has one,
 *  else "google_" and the status (0 network, HTTP status, 502 shape). */
export class GoogleApiError extends BackendError {
  constructor(status: number, body?: unknown) {
    super('google_', status, body);
    const error = isRecord(body) ? body.error : undefined;
    if (typeof error === 'string' && error !== '') this.message = error;
  }
}

export const EVENTS_BEFORE_MS = 7 * 86_400_000;
export const EVENTS_AFTER_MS = 30 * 86_400_000;
export const EVENTS_LIMIT = 2000;

const CONNECTION_FIELDS = [
  'id',
  'provider',
  'status',
  'account_email',
  'last_sync_at',
  'last_error',
  'scopes',
  'tasks_account',
  'blocks_target',
  'calendar_selection',
  'tasks_config',
  'calendars:settings->availableCalendars',
  'google_tasklists:settings->availableTasklists',
  'google_tasklist_state:settings->tasklists',
].join(',');
const EVENT_FIELDS = [
  'id',
  'integration_id',
  'calendar_id',
  'calendar_name',
  'calendar_color',
  'external_id',
  'title',
  'starts_at',
  'ends_at',
  'all_day',
  'start_date',
  'end_date',
  'busy',
  'location',
  'meeting_url',
  'html_link',
].join(',');

export type Provider = 'google' | 'microsoft';

const fail = (status: number, body?: unknown) => new GoogleApiError(status, body);
const orUndefined = <T>(v: T | null): T | undefined => (v === null ? undefined : v);

export class CalendarApi {
  constructor(readonly config: BackendConfig) {}

  connections(token: string): Promise<CalendarConnection[]> {
    const q = new URLSearchParams({ select: CONNECTION_FIELDS, order: 'created_at.asc' });
    return request(this.config, { path: `/rest/v1/integrations?${q}`, token }, fail, (j) => orUndefined(parseConnections(j)));
  }

  events(token: string, now: number): Promise<FullCalendarEvent[]> {
    const q = new URLSearchParams({
      select: EVENT_FIELDS,
      starts_at: `lt.${new Date(now + EVENTS_AFTER_MS).toISOString()}`,
      ends_at: `gte.${new Date(now - EVENTS_BEFORE_MS).toISOString()}`,
      order: 'starts_at.asc',
      limit: String(EVENTS_LIMIT),
    });
    return request(this.config, { path: `/rest/v1/calendar_events?${q}`, token }, fail, (j) => orUndefined(parseEvents(j)));
  }

  /** The connection page address (any valid URL; the caller decides whether it may be opened). */
  connectUrl(token: string, provider: Provider, body: Record<string, unknown>): Promise<string> {
    return request(this.config, { method: 'POST', path: `/functions/v1/${provider}-connect`, token, body }, fail, (j) => {
      if (!isRecord(j) || typeof j.url !== 'string') return undefined;
      try {
        return new URL(j.url).href;
      } catch {
        return undefined;
      }
    });
  }
}

/** Connections and the events of the window around `now`; no events request
 *  without a connection. Rejects when either request fails, so the caller
 *  keeps both previous lists. */
export async function loadCalendarData(api: CalendarApi, token: string, now: number): Promise<{ connections: CalendarConnection[]; events: FullCalendarEvent[] }> {
  const connections = await api.connections(token);
  if (connections.length === 0) return { connections, events: [] };
  return { connections, events: await api.events(token, now) };
}
