/** Faults of the convergence simulation, injected between a client and the
 *  stand-in: lost and duplicated requests and answers, far-future clock
 *  stamps from one client, malformed mutations inside real batches, and
 *  sessions revoked on the server in the middle of a push. Everything the
 *  server answered is recorded, so the simulation can check it afterwards. */
import type { FetchLike } from '../../src/account/request';
import type { Mutation } from '../../src/core/mutations/types';

/** Small seeded generator (mulberry32). */
export function rng(seed: number) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    chance: (p: number) => next() < p,
    pick: <T>(xs: readonly T[]): T => xs[Math.floor(next() * xs.length)]!,
  };
}
export type Rng = ReturnType<typeof rng>;

/** How far ahead of the wall clock a stamp may be before it counts as a
 *  poisoned one. */
export const DRIFT_LIMIT_MS = 24 * 3600_000;

/** Stamps from a clock that is far off: the largest stamp the format allows,
 *  and a month ahead. */
function farFutureStamp(r: Rng, node: string): string {
  return r.chance(0.5) ? '9999999999999:9999:z' : `${String(Date.now() + 30 * 86_400_000).padStart(13, '0')}:0000:${node}`;
}

type Json = Record<string, unknown>;

/** Ways a mutation can be malformed. Each takes a copy of a real mutation of
 *  the batch (with a fresh `client_id` and fresh row ids on inserts, so an
 *  accepted one would leave a row nobody made) and breaks it. The value
 *  cases need a task insert to break. */
export const MALFORMED: readonly { readonly name: string; readonly needsTaskInsert: boolean; readonly apply: (m: Json) => void }[] = [
  { name: 'ops not a list', needsTaskInsert: false, apply: (m) => void (m.ops = {}) },
  { name: 'no action', needsTaskInsert: false, apply: (m) => void delete m.action },
  { name: 'unknown table', needsTaskInsert: false, apply: (m) => void (firstOp(m).table = 'secrets') },
  { name: 'unknown operation kind', needsTaskInsert: false, apply: (m) => void (firstOp(m).kind = 'explode') },
  { name: 'malformed stamp', needsTaskInsert: false, apply: (m) => void (firstOp(m).hlc = 'yesterday') },
  { name: 'stamp beyond the drift limit', needsTaskInsert: false, apply: (m) => void (firstOp(m).hlc = '9999999999999:9999:z') },
  { name: 'row id not a uuid', needsTaskInsert: false, apply: (m) => void (firstOp(m).id = 'not-a-uuid') },
  { name: 'values not an object', needsTaskInsert: false, apply: (m) => void (firstOp(m).values = 'x') },
  { name: 'priority out of range', needsTaskInsert: true, apply: (m) => void (taskValues(m).priority = 99) },
  { name: 'unknown status', needsTaskInsert: true, apply: (m) => void (taskValues(m).status = 'bogus') },
  { name: 'impossible date', needsTaskInsert: true, apply: (m) => void (taskValues(m).due_date = '2024-02-30') },
  { name: 'impossible time', needsTaskInsert: true, apply: (m) => void (taskValues(m).due_time = '25:61') },
  { name: 'title too long', needsTaskInsert: true, apply: (m) => void (taskValues(m).title = 'x'.repeat(100_000)) },
];

function firstOp(m: Json): Json {
  return (m.ops as Json[])[0]!;
}

function taskValues(m: Json): Json {
  const op = (m.ops as Json[]).find((o) => o.table === 'tasks' && o.kind === 'insert')!;
  return op.values as Json;
}

/** What the faults did and what the server answered, over one seed. */
export class FaultLog {
  /** What the server did with each `client_id`: the first "applied" or
   *  "rejected" it answered (a copy sent again may then be answered
   *  "duplicate"), else "duplicate". */
  readonly status = new Map<string, string>();
  /** Mutations of the client with the far-off clock that went out with
   *  far-future stamps, by `client_id`. */
  readonly farFuture = new Set<string>();
  /** Injected malformed mutations by `client_id`, with the row ids their
   *  inserts would have made. */
  readonly malformed = new Map<string, { name: string; rows: string[] }>();
  /** Injected malformed mutations the server answered. */
  readonly malformedAnswered = new Set<string>();
  /** Requests whose whole batch the server refused because of an injected
   *  malformed mutation (the valid ones with it were then not applied). */
  readonly batchesRefused: string[] = [];
  revocations = 0;
}

export interface ClientFaults {
  /** Faults are off once the simulation settles. */
  lossy: boolean;
  /** This client's clock is far off: some of its mutations go out with
   *  far-future stamps. */
  farOffClock: boolean;
  /** Chance that a push request gets malformed mutations added. */
  malformedRate: number;
  /** Chance that a push request revokes the user's sessions on the way. */
  revokeRate: number;
  /** Called after this client's user's sessions were revoked. */
  onRevoked: () => void;
}

/** The transport of one client: fetch, with the faults of `faults`. */
export function faultyTransport(r: Rng, log: FaultLog, faults: ClientFaults, backendUrl: () => string): FetchLike {
  const real: FetchLike = (url, init) => globalThis.fetch(url, init);
  const farFutureDecided = new Map<string, string | null>();

  return async (url, init) => {
    const push = url.includes('/rest/v1/rpc/apply_mutations') && typeof init?.body === 'string';
    let body = init?.body;
    let revokeAfter = false;
    // The far-off clock is the client's own, so its stamps stay far off when
    // the network turns reliable: a mutation first sent with a far-future
    // stamp must never be sent again with a good one.
    if (push && faults.farOffClock) {
      const request = JSON.parse(body as string) as { batch: Json[] };
      request.batch = request.batch.map((m) => withFarFutureStamps(m, r, farFutureDecided, log));
      body = JSON.stringify(request);
    }
    if (push && faults.lossy) {
      const request = JSON.parse(body as string) as { batch: Json[] };
      if (r.chance(faults.malformedRate)) request.batch = withMalformed(request.batch, r, log);
      body = JSON.stringify(request);
      if (r.chance(faults.revokeRate)) {
        // Before the push reaches the server, or after it was applied and
        // before its answer arrives.
        if (r.chance(0.5)) await revoke(backendUrl(), init, log, faults);
        else revokeAfter = true;
      }
    }
    const send = () => real(url, { ...init, ...(body !== undefined ? { body } : {}) });

    const roll = faults.lossy ? r.next() : 1;
    if (roll < 0.08) {
      if (revokeAfter) await revoke(backendUrl(), init, log, faults);
      throw new TypeError('request lost');
    }
    let answer = await send();
    if (roll >= 0.16 && roll < 0.24) {
      await answer.arrayBuffer();
      answer = await send();
    }
    const text = await answer.text();
    if (push) record(text, answer.status, body as string, log);
    if (revokeAfter) await revoke(backendUrl(), init, log, faults);
    if (roll >= 0.08 && roll < 0.16) throw new TypeError('answer lost');
    return new Response(text, { status: answer.status, headers: answer.headers });
  };
}

/** Replaces the stamps of some of the far-off client's mutations by
 *  far-future ones; the same mutation is changed the same way every time it
 *  is sent again. */
function withFarFutureStamps(m: Json, r: Rng, decided: Map<string, string | null>, log: FaultLog): Json {
  const id = m.client_id as string;
  if (!decided.has(id)) decided.set(id, r.chance(0.4) ? farFutureStamp(r, 'skew') : null);
  const stamp = decided.get(id);
  if (!stamp) return m;
  log.farFuture.add(id);
  return { ...m, ops: (m.ops as Json[]).map((op) => ({ ...op, hlc: stamp })) };
}

/** The batch with one or two malformed mutations added at random places. */
function withMalformed(batch: Json[], r: Rng, log: FaultLog): Json[] {
  const out = [...batch];
  const taskInsert = batch.find((m) => (m.ops as Json[]).some((o) => o.table === 'tasks' && o.kind === 'insert'));
  const count = 1 + Math.floor(r.next() * 2);
  for (let i = 0; i < count && batch.length > 0; i++) {
    const kinds = MALFORMED.filter((k) => !k.needsTaskInsert || taskInsert);
    const kind = r.pick(kinds);
    const base = structuredClone(kind.needsTaskInsert ? taskInsert! : r.pick(batch));
    const rows: string[] = [];
    base.client_id = crypto.randomUUID();
    for (const op of base.ops as Json[]) {
      if (op.kind === 'insert') {
        op.id = crypto.randomUUID();
        rows.push(op.id as string);
      }
    }
    kind.apply(base);
    log.malformed.set(base.client_id as string, { name: kind.name, rows });
    out.splice(Math.floor(r.next() * (out.length + 1)), 0, base);
  }
  return out;
}

function record(text: string, status: number, sent: string, log: FaultLog): void {
  const injected = (JSON.parse(sent) as { batch: Json[] }).batch.map((m) => m.client_id as string).filter((id) => log.malformed.has(id));
  if (status < 200 || status > 299) {
    // A batch refused for its content; a revoked session (401) refuses any batch.
    if (injected.length > 0 && status === 400) log.batchesRefused.push(`${injected.map((id) => log.malformed.get(id)!.name).join(', ')}: ${text.slice(0, 200)}`);
    return;
  }
  try {
    for (const res of JSON.parse(text) as { client_id: string; status: string }[]) {
      if (log.malformed.has(res.client_id)) {
        log.malformedAnswered.add(res.client_id);
        // Only a rejection is right; anything else is kept to be reported.
        if (res.status !== 'rejected') log.status.set(res.client_id, res.status);
      } else if (!log.status.has(res.client_id) || log.status.get(res.client_id) === 'duplicate') log.status.set(res.client_id, res.status);
    }
  } catch {
    // the client judges malformed answers itself
  }
}

/** Ends every session of the request's user on the server (sign-out
 *  everywhere), as when the account's password is changed elsewhere. */
async function revoke(base: string, init: RequestInit | undefined, log: FaultLog, faults: ClientFaults): Promise<void> {
  const headers = new Headers(init?.headers);
  const answer = await globalThis.fetch(`${base}/auth/v1/logout?scope=global`, {
    method: 'POST',
    headers: { apikey: headers.get('apikey') ?? '', authorization: headers.get('authorization') ?? '', 'content-type': 'application/json' },
    body: '{}',
  });
  await answer.arrayBuffer();
  if (answer.ok) {
    log.revocations += 1;
    faults.onRevoked();
  }
}

/** Stamps of a mutation that were made by a sane clock. */
export function stampsWithinDrift(m: Mutation, now = Date.now()): boolean {
  return m.ops.every((op) => /^\d{13}:\d{4}:[0-9a-z]{1,16}$/.test(op.hlc) && Number(op.hlc.slice(0, 13)) <= now + DRIFT_LIMIT_MS);
}
