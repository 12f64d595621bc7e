/** The view state the views render, and its builder.
 *
 * The store checks every row when it enters and keeps the typed rows (see
 * `ReplicaStore.checkedRows`), so the builder only collects them; it reuses a
 * table's whole list while the table is unchanged. A rebuild after one change
 * therefore costs one pass over the changed table, and unchanged lists keep
 * their identity for memoised views. */
import type { CheckedRows } from '../entities/normalise';
import { normaliseProfile } from '../entities/profile';
import type { Client, Milestone, Note, Profile, Project, Task, TaskList, TimeEntry } from '../entities/types';
import type { ReplicaStore } from '../replica/store';
import { googleTasksConnection, type AppNotification, type CalendarEvent, type Connection, type ServerData } from './serverData';

export interface ReadyState {
  readonly status: 'ready';
  readonly profile: Profile;
  readonly tasks: readonly Task[];
  /** Sorted by name (locale-aware). */
  readonly projects: readonly Project[];
  readonly milestones: readonly Milestone[];
  readonly clients: readonly Client[];
  /** Sorted by sort key. */
  readonly lists: readonly TaskList[];
  /** This user's entries only. */
  readonly timeEntries: readonly TimeEntry[];
  /** Notes owned by this user only. */
  readonly notes: readonly Note[];
  readonly online: boolean;
  /** Mutations in the outbox. */
  readonly pending: number;
  /** The local database could not be read: changes are kept in memory (and
   *  sent) but not yet stored on this machine; loading is retried. */
  readonly localDbUnreadable: boolean;
  readonly notifications: readonly AppNotification[];
  readonly connections: readonly Connection[];
  readonly google: Connection | null;
  readonly events: readonly CalendarEvent[];
}

export type ViewState = { readonly status: 'signedOut' } | { readonly status: 'loading' } | ReadyState;

export const SIGNED_OUT: ViewState = Object.freeze({ status: 'signedOut' });
export const LOADING: ViewState = Object.freeze({ status: 'loading' });

// The platform's default comparison, like String.prototype.localeCompare.
const projectNames = new Intl.Collator();

interface TableCache<T> {
  version: number;
  list: readonly T[];
}

/** Per-table cache of the published list. */
class TableView<K extends keyof CheckedRows, T extends CheckedRows[K] = CheckedRows[K]> {
  private cache: TableCache<T> | null = null;
  private cacheKey: string | null = null;

  constructor(
    private readonly table: K,
    private readonly finish: (rows: T[]) => T[] = (rows) => rows,
  ) {}

  list(store: ReplicaStore, filterKey: string, keep: (row: T) => boolean): readonly T[] {
    const version = store.tableChangeCount(this.table);
    if (this.cache && this.cache.version === version && this.cacheKey === filterKey) return this.cache.list;
    const out: T[] = [];
    for (const n of store.checkedRows(this.table) as IterableIterator<T | null>) if (n !== null && keep(n)) out.push(n);
    const list = Object.freeze(this.finish(out));
    this.cache = { version, list };
    this.cacheKey = filterKey;
    return list;
  }
}

const all = () => true;

/** Builds ready states from a store; one builder per engine. */
export class ViewStateBuilder {
  private readonly tasks = new TableView('tasks');
  private readonly projects = new TableView('projects', (rows) => rows.sort((a, b) => projectNames.compare(a.name, b.name)));
  private readonly milestones = new TableView('milestones');
  private readonly clients = new TableView('clients');
  private readonly lists = new TableView('lists', (rows) =>
    rows.sort((a, b) => (a.sort_key < b.sort_key ? -1 : a.sort_key > b.sort_key ? 1 : 0)),
  );
  private readonly timeEntries = new TableView('time_entries');
  private readonly notes = new TableView('notes');
  private profileRow: object | undefined;
  private profile: Profile | null = null;

  /** The ready state of `userId`'s data, or null while the store holds no
   *  valid profile of that user (the views then stay "loading"). The build
   *  needs no clock: rows took their "time of reading" defaults when they
   *  entered the store. */
  build(
    store: ReplicaStore,
    userId: string,
    extra: { readonly online: boolean; readonly pending: number; readonly server: ServerData; readonly localDbUnreadable?: boolean },
  ): ReadyState | null {
    const raw = store.peek('profiles', userId);
    if (raw !== this.profileRow) {
      this.profileRow = raw;
      this.profile = raw ? normaliseProfile(raw) : null;
    }
    const profile = this.profile;
    if (!profile || profile.id !== userId) return null;
    const mine = (r: { user_id?: string; owner_id?: string }) => (r.user_id ?? r.owner_id) === userId;
    return Object.freeze({
      status: 'ready',
      profile,
      tasks: this.tasks.list(store, '', all),
      projects: this.projects.list(store, '', all),
      milestones: this.milestones.list(store, '', all),
      clients: this.clients.list(store, '', all),
      lists: this.lists.list(store, '', all),
      timeEntries: this.timeEntries.list(store, userId, mine),
      notes: this.notes.list(store, userId, mine),
      online: extra.online,
      pending: extra.pending,
      localDbUnreadable: extra.localDbUnreadable === true,
      notifications: extra.server.notifications,
      connections: extra.server.connections,
      google: googleTasksConnection(extra.server.connections),
      events: extra.server.events,
    });
  }
}

/** Convenience for one-off builds (scripts, tests): a fresh builder. */
export function buildViewState(
  store: ReplicaStore,
  userId: string,
  extra: { readonly online: boolean; readonly pending: number; readonly server: ServerData; readonly localDbUnreadable?: boolean },
): ReadyState | null {
  return new ViewStateBuilder().build(store, userId, extra);
}
