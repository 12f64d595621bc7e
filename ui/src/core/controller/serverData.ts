/** In-memory data the controller reads from the backend on every reload and
 *  never stores locally: unread notifications, calendar and task connections,
 *  calendar events. The network half fills it; the local half only carries
 *  it into the view state. */

export interface AppNotification {
  readonly id: string;
  readonly kind: string;
  readonly payload: unknown;
  readonly read_at: string | null;
  readonly created_at: string;
}

export interface Connection {
  readonly id: string;
  readonly provider: 'google' | 'microsoft';
  readonly status: 'active' | 'error' | 'revoked';
  readonly account_email: string | null;
  readonly last_sync_at: string | null;
  readonly last_error: string | null;
  readonly tasks_account: boolean;
  readonly blocks_target: boolean;
  readonly calendar_selection: Readonly<Record<string, boolean>>;
  readonly [field: string]: unknown;
}

export interface CalendarEvent {
  readonly id: string;
  readonly integration_id: string | null;
  readonly calendar_id: string;
  readonly title: string | null;
  readonly starts_at: string;
  readonly ends_at: string;
  readonly all_day: boolean;
  readonly [field: string]: unknown;
}

export interface ServerData {
  readonly notifications: readonly AppNotification[];
  readonly connections: readonly Connection[];
  readonly events: readonly CalendarEvent[];
}

export const EMPTY_SERVER_DATA: ServerData = Object.freeze({ notifications: [], connections: [], events: [] });

/** The Google Tasks connection: the first Google connection with `tasks_account`. */
export function googleTasksConnection(connections: readonly Connection[]): Connection | null {
  return connections.find((c) => c.provider === 'google' && c.tasks_account) ?? null;
}
