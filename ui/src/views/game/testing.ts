/** Test doubles for the game view: requests that stay open until a test
 *  answers them, and a game state to start from. */
import { vi } from 'vitest';
import type { GameOps } from './ops';
import type { GameState, GameTeam, ScoreAnswer, SessionStart } from './logic/answers';

export interface Pending<T> {
  resolve(value: T): void;
  reject(error: unknown): void;
}

/** Every call of an operation waits in its queue; `answer` settles the oldest. */
export class FakeGameOps implements GameOps {
  readonly calls: { op: string; args: unknown[] }[] = [];
  private readonly queues = new Map<string, Pending<unknown>[]>();

  private call<T>(op: string, ...args: unknown[]): Promise<T> {
    this.calls.push({ op, args });
    return new Promise<T>((resolve, reject) => {
      const q = this.queues.get(op) ?? [];
      q.push({ resolve: resolve as (v: unknown) => void, reject });
      this.queues.set(op, q);
    });
  }

  waiting(op: string): number {
    return this.queues.get(op)?.length ?? 0;
  }

  callsOf(op: string): unknown[][] {
    return this.calls.filter((c) => c.op === op).map((c) => c.args);
  }

  answer(op: string, value: unknown): void {
    const p = this.queues.get(op)?.shift();
    if (!p) throw new Error(`no open ${op} request`);
    p.resolve(value);
  }

  fail(op: string, error: unknown): void {
    const p = this.queues.get(op)?.shift();
    if (!p) throw new Error(`no open ${op} request`);
    p.reject(error);
  }

  state = vi.fn(() => this.call<GameState>('state'));
  start = vi.fn(() => this.call<SessionStart>('start'));
  finish = vi.fn((body: unknown) => this.call<ScoreAnswer>('finish', body));
  challenge = vi.fn((sessionId: string) => this.call<string | null>('challenge', sessionId));
  createTeam = vi.fn((name: string) => this.call<string>('createTeam', name));
  joinTeam = vi.fn((invite: string) => this.call<string | null>('joinTeam', invite));
  leaveTeam = vi.fn(() => this.call<null>('leaveTeam'));
}

export const TEAM: GameTeam = {
  id: 't1',
  name: 'Kernteam',
  invite_token: 'inv-42',
  by_domain: false,
  week_start: '2026-12-07',
  goal: 40,
  progress: 12,
  leaderboard: [
    { user_id: 'u2', name: 'Ada', score: 50 },
    { user_id: 'u1', name: 'Lena', score: 20 },
  ],
};

export function gameState(patch: Partial<GameState> = {}): GameState {
  return {
    timezone: 'Europe/Vienna',
    today: '2026-12-13',
    done_today: 3,
    scored_today: 0,
    unlocked: true,
    scored_left: 3,
    week: { week_start: '2026-12-07', game_key: 'task-snake', bundle_version: '1.0.0' },
    next_game_key: 'inbox-breakout',
    best: 30,
    team: null,
    ...patch,
  };
}
