/** The week's game pages of the stand-in's site, run in a fake sandboxed
 *  frame: they speak the frame protocol, play deterministically from the
 *  seed, and a finished round's telemetry passes the stand-in's score check. */
import { afterEach, expect, it } from 'vitest';
import { createHash, randomBytes, randomUUID } from 'node:crypto';
import { runInNewContext } from 'node:vm';
import { GameApi } from '../../src/views/game/logic/api';
import { readFrameMessage, type GameMessage } from '../../src/views/game/logic/protocol';
import { BACKEND_BIN, startBackend } from './globalSetup';
import { backend, describeBackend, freshEmail } from './harness';

const stops: (() => void)[] = [];
afterEach(() => {
  for (const stop of stops.splice(0)) stop();
});

/** Signs in through the site form and the code exchange; the access token. */
async function signIn(url: string, anonKey: string, email: string): Promise<string> {
  const verifier = randomBytes(32).toString('base64url');
  const challenge = createHash('sha256').update(verifier).digest('base64url');
  const form = await fetch(`${url}/site/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ email, challenge }).toString(),
    redirect: 'manual',
  });
  const code = new URL(form.headers.get('location')!).searchParams.get('code')!;
  const res = await fetch(`${url}/auth/v1/token?grant_type=pkce`, {
    method: 'POST',
    headers: { apikey: anonKey, 'content-type': 'application/json' },
    body: JSON.stringify({ auth_code: code, code_verifier: verifier }),
  });
  return ((await res.json()) as { access_token: string }).access_token;
}

/** A day near `now` of a week that plays Task Snake: the schedule alternates
 *  the two games weekly from Monday 2026-11-30, Task Snake first. */
function snakeDay(now: Date): string {
  const day = Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate());
  const weeks = Math.floor((day - Date.UTC(2026, 10, 30)) / (7 * 86_400_000));
  const shift = weeks >= 0 && weeks % 2 === 0 ? 0 : weeks < 0 ? -weeks * 7 : 7;
  return new Date(day + shift * 86_400_000).toISOString().slice(0, 10);
}

async function pageScript(key: string): Promise<string> {
  const res = await fetch(`${backend!.url}/site/games/${key}/1.0.0`);
  expect(res.status).toBe(200);
  const html = await res.text();
  const m = /<script>([\s\S]*)<\/script>/.exec(html);
  expect(m).not.toBeNull();
  return m![1]!;
}

type Listener = (event: Record<string, unknown>) => void;

/** One page in a frame of its own: a window whose parent records what the
 *  page posts, a canvas that draws nothing, frames on demand, and no storage
 *  or cookies (a sandboxed frame without same-origin access has none). */
class FakeFrame {
  readonly posted: { data: unknown; origin: string }[] = [];
  readonly attributes = new Map<string, string>();
  private readonly listeners = new Map<string, Listener[]>();
  private frames: ((now: number) => void)[] = [];
  private now = 0;
  readonly parent = { postMessage: (data: unknown, origin: string) => void this.posted.push({ data: structuredClone(data), origin }) };
  readonly window: Record<string, unknown>;

  constructor(script: string) {
    const denied = () => {
      throw new Error('SecurityError: the frame is sandboxed');
    };
    const context2d = new Proxy({}, { get: () => () => {}, set: () => true });
    const canvas = { getContext: () => context2d, setAttribute: (k: string, v: string) => void this.attributes.set(k, v) };
    const document = { getElementById: (id: string) => (id === 'board' ? canvas : null) };
    Object.defineProperty(document, 'cookie', { get: denied, set: denied });
    const win: Record<string, unknown> = {
      parent: this.parent,
      document,
      addEventListener: (type: string, f: Listener) => this.listeners.set(type, [...(this.listeners.get(type) ?? []), f]),
      requestAnimationFrame: (f: (now: number) => void) => void this.frames.push(f),
    };
    for (const name of ['localStorage', 'sessionStorage', 'indexedDB', 'fetch', 'XMLHttpRequest']) Object.defineProperty(win, name, { get: denied });
    win.window = win;
    this.window = win;
    runInNewContext(script, win);
  }

  /** Messages the page posted, each checked against the protocol. */
  messages(): GameMessage[] {
    return this.posted.map((p) => {
      expect(p.origin).toBe('*');
      const m = readFrameMessage({ source: this.parent, data: p.data }, this.parent);
      expect(m, JSON.stringify(p.data)).not.toBeNull();
      return m!;
    });
  }

  send(data: unknown, source: unknown = this.parent): void {
    for (const f of this.listeners.get('message') ?? []) f({ source, data });
  }

  key(type: 'keydown' | 'keyup', key: string): void {
    for (const f of this.listeners.get(type) ?? []) f({ key, repeat: false, preventDefault: () => {} });
  }

  /** Runs animation frames `ms` apart until `until` holds or `max` frames ran. */
  run(ms: number, max: number, until: () => boolean = () => false): void {
    for (let i = 0; i < max && !until(); i++) {
      const due = this.frames;
      this.frames = [];
      this.now += ms;
      for (const f of due) f(this.now);
    }
  }

  ended(): boolean {
    return this.messages().some((m) => m.type === 'end');
  }
}

function endOf(frame: FakeFrame): Extract<GameMessage, { type: 'end' }> {
  const end = frame.messages().find((m) => m.type === 'end');
  expect(end).toBeDefined();
  return end as Extract<GameMessage, { type: 'end' }>;
}

describeBackend('game pages', () => {
  it.each([
    ['task-snake', 'Task Snake', 125],
    ['inbox-breakout', 'Inbox Breakout', 20],
  ])('%s answers config and start with protocol messages', async (key, name, stepMs) => {
    const frame = new FakeFrame(await pageScript(key));
    expect(frame.messages()).toEqual([{ v: 1, type: 'ready', game: name }]);

    frame.send({ v: 1, type: 'config', label: `Spielfeld ${name}`, reducedMotion: true });
    expect(frame.attributes.get('aria-label')).toBe(`Spielfeld ${name}`);
    // Another window's start, another version and an unknown type change nothing.
    frame.send({ v: 1, type: 'start', seed: 7 }, {});
    frame.send({ v: 2, type: 'start', seed: 7 });
    frame.send({ v: 1, type: 'restart', seed: 7 });
    frame.run(16, 10);
    expect(frame.messages()).toHaveLength(1);

    frame.send({ v: 1, type: 'start', seed: 7 });
    expect(frame.messages().slice(1)).toEqual([
      { v: 1, type: 'score', score: 0 },
      { v: 1, type: 'time', secondsLeft: 60 },
    ]);
    // Paused, the round stands still.
    frame.send({ v: 1, type: 'pause' });
    const before = frame.posted.length;
    frame.run(16, 200);
    expect(frame.posted).toHaveLength(before);
    frame.send({ v: 1, type: 'resume' });
    frame.run(16, 20_000, () => frame.ended());

    const end = endOf(frame);
    const t = end.telemetry;
    expect(t.durationMs).toBe(t.steps * stepMs);
    expect(t.durationMs).toBeLessThanOrEqual(60_000);
    expect(end.finalScore).toBe(t.items * 10);
    expect(t.fps).toBeGreaterThan(0);
    const times = frame.messages().flatMap((m) => (m.type === 'time' ? [m.secondsLeft] : []));
    expect([...times].sort((a, b) => b - a)).toEqual(times);
  });

  it.each([
    // A square: the snake turns every few steps and keeps alive a while.
    ['task-snake', ['down', 'left', 'up', 'right']],
    ['inbox-breakout', ['left', 'right', 'right', 'left']],
  ])('%s plays the same round again from the same seed and the same keys', async (key, keys) => {
    const script = await pageScript(key);
    const play = () => {
      const frame = new FakeFrame(script);
      frame.send({ v: 1, type: 'start', seed: 123456 });
      for (let i = 0; i < 40 && !frame.ended(); i++) {
        frame.send({ v: 1, type: 'input', key: keys[i % keys.length], pressed: true });
        frame.run(25, 20);
        frame.send({ v: 1, type: 'input', key: keys[i % keys.length], pressed: false });
      }
      frame.run(25, 20_000, () => frame.ended());
      return frame.messages();
    };
    const first = play();
    expect(play()).toEqual(first);
    const end = first.at(-1)!;
    expect(end.type).toBe('end');
    if (end.type === 'end') expect(end.telemetry.inputs).toBeGreaterThan(0);
    // Another seed is another round.
    const other = new FakeFrame(script);
    other.send({ v: 1, type: 'start', seed: 654321 });
    other.run(25, 20_000, () => other.ended());
    expect(other.messages()).not.toEqual(first);
  });

  it("a played round's telemetry passes the score check", async () => {
    // A stand-in of its own whose "today" can be set: the round must be one of
    // Task Snake, whose straight run into the wall ends within the slack the
    // score check gives the time since the session's start.
    const { info, child } = await startBackend(BACKEND_BIN, ['--test-controls']);
    stops.push(() => child.kill('SIGTERM'));
    const post = (path: string, body: unknown, token?: string) =>
      fetch(`${info.url}${path}`, {
        method: 'POST',
        headers: { apikey: info.anonKey, 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
        body: JSON.stringify(body),
      });
    const token = await signIn(info.url, info.anonKey, freshEmail('game'));
    const today = snakeDay(new Date());
    expect((await post('/test/v1/game-today', { today })).status).toBe(200);
    const ops = [0, 1, 2].map((i) => {
      const id = randomUUID();
      return {
        client_id: randomUUID(),
        action: 'task.create',
        ops: [{ table: 'tasks', id, kind: 'insert', hlc: `${Date.now()}:000${i}:game`, values: { id, title: `Done ${i}`, status: 'done', completed_at: `${today}T10:00:00Z` } }],
      };
    });
    const pushed = (await (await post('/rest/v1/rpc/apply_mutations', { batch: ops }, token)).json()) as { status: string }[];
    expect(pushed.map((r) => r.status)).toEqual(['applied', 'applied', 'applied']);

    const api = new GameApi({ baseUrl: info.url, apiKey: info.anonKey });
    const state = await api.state(token);
    expect(state).toMatchObject({ today, unlocked: true, week: { game_key: 'task-snake' } });
    const start = await api.start(token);
    expect(start.status).toBe('ok');
    if (start.status !== 'ok') return;

    const frame = new FakeFrame(await pageScript('task-snake'));
    frame.send({ v: 1, type: 'start', seed: start.session.seed });
    frame.run(16, 2_000, () => frame.ended());
    const end = endOf(frame);
    expect(end.telemetry.durationMs).toBeLessThan(2_000);
    const answer = await api.finish(token, { session_id: start.session.session_id, token: start.session.token, score: end.finalScore, telemetry: end.telemetry });
    expect(answer).toEqual({ status: 'ok', result: { valid: true, scored: true, score: end.finalScore, best: end.finalScore } });
  });
});
