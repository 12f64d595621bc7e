/** Pull of the seven tables from a cursor, reconciliation of visible ids and
 *  the full sync step that combines them. */
import type { SyncEngine } from '../replica/syncEngine';
import { SYNC_TABLES, type SyncApi } from './api';
import { CURSOR_OVERLAP, PULL_PAGE } from './backoff';

type PullApi = Pick<SyncApi, 'pullPage' | 'visibleIds'>;
type Receiver = Pick<SyncEngine, 'receiveMany' | 'forget' | 'isPending' | 'trackPendingRows' | 'trackAcknowledged' | 'store'>;

/** Pulls every table from `cursor` (re-reading the last 1000 sequence numbers,
 *  so rows committed out of order are not missed) and hands each page to the
 *  engine. Returns the highest `server_seq` seen, or the cursor itself when
 *  nothing newer arrived (null when the cursor was null and nothing came). */
export async function pullAll(api: PullApi, token: string, engine: Receiver, cursor: number | null, isCurrent: () => boolean = () => true): Promise<number | null> {
  let max = cursor;
  const start = cursor === null ? 0 : Math.max(0, cursor - CURSOR_OVERLAP);
  // A page may predate the commit of a push acknowledged while it was on
  // its way; the engine replays those mutations over the page's rows.
  const acknowledged = engine.trackAcknowledged();
  try {
    for (const table of SYNC_TABLES) {
      let from = start;
      for (;;) {
        const page = await api.pullPage(token, table, from, PULL_PAGE);
        if (!isCurrent()) throw new SupersededError();
        if (page.length > 0) {
          engine.receiveMany(table, page, acknowledged.list());
          for (const row of page) if (max === null || row.server_seq > max) max = row.server_seq;
        }
        if (page.length < PULL_PAGE) break;
        from = page[page.length - 1]!.server_seq;
      }
    }
  } finally {
    acknowledged.stop();
  }
  return max;
}

/** Forgets every local row (deleted or not) that the backend no longer lists
 *  and that no mutation touches that was pending at any time while the
 *  lists were requested. Returns whether the backend listed ids the replica
 *  does not hold. The seven requests run at the same time.
 *
 *  A list may have been read before the push of a new row committed, and
 *  that push may have been acknowledged by the time the list arrives; the
 *  row is then neither listed nor pending any more, yet it exists. Without
 *  the tracker such a row vanished from the replica and from the local
 *  database until the next reload. */
export async function reconcile(api: PullApi, token: string, engine: Receiver, isCurrent: () => boolean = () => true): Promise<boolean> {
  const inFlight = engine.trackPendingRows();
  let lists: string[][];
  try {
    lists = await Promise.all(SYNC_TABLES.map((t) => api.visibleIds(token, t)));
  } finally {
    inFlight.stop();
  }
  if (!isCurrent()) throw new SupersededError();
  let unknown = false;
  SYNC_TABLES.forEach((table, i) => {
    const visible = new Set(lists[i]);
    const gone: string[] = [];
    const held = new Set<string>();
    for (const row of engine.store.scan(table)) {
      const id = row.id as string;
      held.add(id);
      if (!visible.has(id) && !engine.isPending(id) && !inFlight.has(id)) gone.push(id);
    }
    engine.forget(table, gone);
    if (!unknown) for (const id of visible) if (!held.has(id)) { unknown = true; break; }
  });
  return unknown;
}

/** Pull from the cursor, reconcile, and when the backend listed rows we do
 *  not hold (rows that became visible without changing carry sequence
 *  numbers below the cursor) pull again from the start. Returns the new cursor. */
export async function fullSync(api: PullApi, token: string, engine: Receiver, cursor: number | null, isCurrent: () => boolean = () => true): Promise<number | null> {
  const first = await pullAll(api, token, engine, cursor, isCurrent);
  const unknown = await reconcile(api, token, engine, isCurrent);
  if (!unknown || cursor === null) return first;
  const second = await pullAll(api, token, engine, null, isCurrent);
  if (first === null) return second;
  if (second === null) return first;
  return Math.max(first, second);
}

/** The engine was replaced while a sync step awaited; its results are dropped. */
export class SupersededError extends Error {
  constructor() {
    super('superseded');
    this.name = 'SupersededError';
  }
}
