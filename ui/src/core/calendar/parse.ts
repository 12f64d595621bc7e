/** Reading connections and calendar events from the backend's answers.
 *  Outsider data: every field is checked; a malformed optional field falls
 *  back to its default, while a missing required one fails the whole list
 *  (the caller then keeps the previous list). */
import type { CalendarEvent, Connection } from '../controller/serverData';

export interface ProviderCalendar {
  readonly id: string;
  readonly name: string;
  readonly color: string | null;
  readonly primary: boolean;
  readonly default: boolean;
}

export interface TasksConfigEntry {
  readonly id: string;
  readonly target: string;
}
export interface TasksConfig {
  readonly mode: 'lists' | 'separate';
  readonly lists: readonly TasksConfigEntry[];
}
export interface GoogleTaskList {
  readonly id: string;
  readonly title: string;
  readonly isDefault: boolean;
}
export interface GoogleListState {
  readonly localListId: string | null;
  readonly status: 'ok' | 'list_missing';
}

export interface CalendarConnection extends Connection {
  readonly calendars: readonly ProviderCalendar[] | null;
  readonly can_write: boolean;
  readonly tasks: {
    readonly config: TasksConfig;
    readonly lists: readonly GoogleTaskList[] | null;
    readonly states: Readonly<Record<string, GoogleListState>>;
  };
}

export interface FullCalendarEvent extends CalendarEvent {
  readonly calendar_name: string | null;
  readonly calendar_color: string | null;
  readonly external_id: string;
  readonly start_date: string | null;
  readonly end_date: string | null;
  readonly busy: boolean;
  readonly location: string | null;
  readonly meeting_url: string | null;
  readonly html_link: string | null;
}

export const MAX_SELECTION = 200;
const MAX_TASK_LISTS = 50;
const COLOR_RE = /^#[0-9a-f]{6}$/;
const UUID_RE = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
const DATE_RE = /^\d{4}-\d{2}-\d{2}$/;
const STATUSES = new Set(['active', 'error', 'revoked']);
const WRITE_SCOPES = new Set(['calendars.readwrite', 'https://graph.microsoft.com/calendars.readwrite']);

type Rec = Record<string, unknown>;
const isRec = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v);
const textOrNull = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const bool = (v: unknown): boolean => v === true;
const colour = (v: unknown): string | null => (typeof v === 'string' && COLOR_RE.test(v) ? v : null);

export const DEFAULT_TASKS_CONFIG: TasksConfig = Object.freeze({ mode: 'lists', lists: Object.freeze([{ id: '@default', target: 'new' }]) });
const SEPARATE: TasksConfig = Object.freeze({ mode: 'separate', lists: Object.freeze([]) });

/** Why a Google Tasks configuration breaks the rules, or null when it keeps them. */
export function tasksConfigProblem(config: TasksConfig): string | null {
  if (config.lists.length > MAX_TASK_LISTS) return 'zu viele Listen';
  const ids = new Set<string>();
  const targets = new Set<string>();
  for (const e of config.lists) {
    if (ids.has(e.id)) return 'doppelte Google-Liste';
    ids.add(e.id);
    if (e.target !== 'new') {
      const t = e.target.toLowerCase();
      if (targets.has(t)) return 'doppeltes Ziel';
      targets.add(t);
    }
  }
  return null;
}

/** The Google Tasks configuration as the program reads it: absent, null or
 *  `{}` is the default list mirrored into a new list; anything that breaks
 *  the rules is "separate" with no lists. */
export function normaliseTasksConfig(raw: unknown): TasksConfig {
  if (raw === undefined || raw === null || (isRec(raw) && Object.keys(raw).length === 0)) return DEFAULT_TASKS_CONFIG;
  if (!isRec(raw)) return SEPARATE;
  const keys = Object.keys(raw).sort().join(',');
  if (keys !== 'lists,mode') return SEPARATE;
  if (raw.mode !== 'lists' && raw.mode !== 'separate') return SEPARATE;
  if (!Array.isArray(raw.lists)) return SEPARATE;
  const lists: TasksConfigEntry[] = [];
  for (const e of raw.lists) {
    if (!isRec(e) || Object.keys(e).sort().join(',') !== 'id,target') return SEPARATE;
    if (typeof e.id !== 'string' || typeof e.target !== 'string') return SEPARATE;
    const id = e.id.trim();
    if (id.length < 1 || id.length > 200) return SEPARATE;
    if (e.target !== 'new' && !UUID_RE.test(e.target)) return SEPARATE;
    lists.push({ id, target: e.target });
  }
  const config: TasksConfig = { mode: raw.mode, lists };
  return tasksConfigProblem(config) ? SEPARATE : config;
}

/** The entry that applies to a Google list: its own, or the "@default"
 *  entry when it is the account's default list. */
export function entryOfList(config: TasksConfig, list: GoogleTaskList): TasksConfigEntry | null {
  return config.lists.find((e) => e.id === list.id) ?? (list.isDefault ? config.lists.find((e) => e.id === '@default') ?? null : null);
}

/** Whether the connection may receive timed tasks as calendar entries. */
export function canWrite(provider: 'google' | 'microsoft', scopes: unknown): boolean {
  if (provider === 'google') return true;
  return Array.isArray(scopes) && scopes.some((s) => typeof s === 'string' && WRITE_SCOPES.has(s.toLowerCase()));
}

function parseCalendars(v: unknown): ProviderCalendar[] | null {
  if (!Array.isArray(v)) return null;
  const out: ProviderCalendar[] = [];
  for (const c of v) {
    if (!isRec(c) || typeof c.id !== 'string' || c.id.length < 1 || c.id.length > 1024) continue;
    out.push({ id: c.id, name: typeof c.name === 'string' ? c.name : c.id, color: colour(c.color), primary: bool(c.primary), default: bool(c.default) });
  }
  return out;
}

function parseSelection(v: unknown): Record<string, boolean> {
  const out: Record<string, boolean> = {};
  if (!isRec(v)) return out;
  for (const [k, on] of Object.entries(v)) if (k.length >= 1 && k.length <= 1024 && typeof on === 'boolean') out[k] = on;
  return out;
}

function parseTaskLists(v: unknown): GoogleTaskList[] | null {
  if (!Array.isArray(v)) return null;
  return v
    .filter((l): l is Rec => isRec(l) && typeof l.id === 'string')
    .map((l) => ({ id: l.id as string, title: typeof l.title === 'string' ? l.title : '', isDefault: bool(l.isDefault) }));
}

function parseStates(v: unknown): Record<string, GoogleListState> {
  const out: Record<string, GoogleListState> = {};
  if (!isRec(v)) return out;
  for (const [k, s] of Object.entries(v)) {
    if (!isRec(s)) continue;
    out[k] = { localListId: textOrNull(s.localListId), status: s.status === 'list_missing' ? 'list_missing' : 'ok' };
  }
  return out;
}

/** One connection row, or null when it fails the list. */
export function parseConnection(row: unknown): CalendarConnection | null {
  if (!isRec(row)) return null;
  if (typeof row.id !== 'string' || row.id === '') return null;
  if (typeof row.status !== 'string' || !STATUSES.has(row.status)) return null;
  for (const k of ['account_email', 'last_sync_at', 'last_error']) if (!(k in row)) return null;
  const provider = row.provider === 'microsoft' ? 'microsoft' : 'google';
  return {
    id: row.id,
    provider,
    status: row.status as CalendarConnection['status'],
    account_email: textOrNull(row.account_email),
    last_sync_at: textOrNull(row.last_sync_at),
    last_error: textOrNull(row.last_error),
    tasks_account: bool(row.tasks_account),
    blocks_target: bool(row.blocks_target),
    calendar_selection: parseSelection(row.calendar_selection),
    calendars: parseCalendars(row.calendars),
    can_write: canWrite(provider, row.scopes),
    tasks: { config: normaliseTasksConfig(row.tasks_config), lists: parseTaskLists(row.google_tasklists), states: parseStates(row.google_tasklist_state) },
  };
}

/** The connection list, or null when the answer fails as a whole. */
export function parseConnections(json: unknown): CalendarConnection[] | null {
  if (!Array.isArray(json)) return null;
  const out: CalendarConnection[] = [];
  for (const row of json) {
    const c = parseConnection(row);
    if (!c) return null;
    out.push(c);
  }
  return out;
}

const isTimestamp = (v: unknown): v is string => typeof v === 'string' && !Number.isNaN(Date.parse(v));
const isDateOrNull = (v: unknown): v is string | null => v === null || (typeof v === 'string' && DATE_RE.test(v));
const isTextOrNull = (v: unknown): v is string | null => v === null || typeof v === 'string';

/** One event row, or null when it fails the list. */
export function parseEvent(row: unknown): FullCalendarEvent | null {
  if (!isRec(row)) return null;
  const required = ['id', 'calendar_id', 'calendar_name', 'external_id', 'title', 'starts_at', 'ends_at', 'all_day', 'start_date', 'end_date', 'busy', 'location', 'meeting_url', 'html_link'];
  for (const k of required) if (!(k in row)) return null;
  if (typeof row.id !== 'string' || typeof row.calendar_id !== 'string' || typeof row.external_id !== 'string') return null;
  if (!isTextOrNull(row.calendar_name) || !isTextOrNull(row.title) || !isTextOrNull(row.location)) return null;
  if (!isTextOrNull(row.meeting_url) || !isTextOrNull(row.html_link)) return null;
  if (!isTimestamp(row.starts_at) || !isTimestamp(row.ends_at)) return null;
  if (typeof row.all_day !== 'boolean' || typeof row.busy !== 'boolean') return null;
  if (!isDateOrNull(row.start_date) || !isDateOrNull(row.end_date)) return null;
  return {
    id: row.id,
    integration_id: textOrNull(row.integration_id),
    calendar_id: row.calendar_id,
    calendar_name: row.calendar_name,
    calendar_color: colour(row.calendar_color),
    external_id: row.external_id,
    title: row.title,
    starts_at: row.starts_at,
    ends_at: row.ends_at,
    all_day: row.all_day,
    start_date: row.start_date,
    end_date: row.end_date,
    busy: row.busy,
    location: row.location,
    meeting_url: row.meeting_url,
    html_link: row.html_link,
  };
}

export function parseEvents(json: unknown): FullCalendarEvent[] | null {
  if (!Array.isArray(json)) return null;
  const out: FullCalendarEvent[] = [];
  for (const row of json) {
    const e = parseEvent(row);
    if (!e) return null;
    out.push(e);
  }
  return out;
}

/** Whether a calendar of the connection is shown: its selection entry, else its default. */
export function calendarShown(connection: Pick<CalendarConnection, 'calendar_selection'>, calendar: Pick<ProviderCalendar, 'id' | 'default'>): boolean {
  const sel = connection.calendar_selection[calendar.id];
  return sel === undefined ? calendar.default : sel;
}

/** The selection to store after `calendarId` is toggled to `on`: only the
 *  calendars whose shown state differs from their default. */
export function selectionAfterToggle(connection: CalendarConnection, calendarId: string, on: boolean): Record<string, boolean> {
  const out: Record<string, boolean> = {};
  for (const c of connection.calendars ?? []) {
    const shown = c.id === calendarId ? on : calendarShown(connection, c);
    if (shown !== c.default) out[c.id] = shown;
  }
  return out;
}
