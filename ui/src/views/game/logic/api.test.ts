import { describe, expect, it } from 'vitest';
import type { FetchLike } from '../../../account/request';
import { GameError } from './answers';
import { GameApi } from './api';

interface Call {
  url: string;
  method: string | undefined;
  headers: Record<string, string>;
  body: unknown;
}

function fakeFetch(status: number, text: string | Error): { fetch: FetchLike; calls: Call[] } {
  const calls: Call[] = [];
  const fetch: FetchLike = async (url, init) => {
    calls.push({ url, method: init?.method, headers: init?.headers as Record<string, string>, body: init?.body === undefined ? undefined : JSON.parse(init.body as string) });
    if (text instanceof Error) throw text;
    return new Response(text, { status });
  };
  return { fetch, calls };
}

const state = {
  timezone: 'Europe/Vienna',
  today: '2026-12-13',
  done_today: 3,
  scored_today: 0,
  unlocked: true,
  scored_left: 3,
  week: null,
  next_game_key: null,
  best: null,
  team: null,
};
const telemetry = { durationMs: 1, steps: 2, items: 3, inputs: 4, fps: 5 };

type Op = (api: GameApi, token: string | null) => Promise<unknown>;
const ops: [string, Op, string, unknown, string, unknown][] = [
  ['state', (a, t) => a.state(t), '/rest/v1/rpc/game_state', {}, JSON.stringify(state), state],
  ['start', (a, t) => a.start(t), '/functions/v1/game-session-start', {}, '{"status":"limit"}', { status: 'limit' }],
  [
    'finish',
    (a, t) => a.finish(t, { session_id: 's1', token: 'round-token', score: 12, telemetry }),
    '/functions/v1/game-score',
    { session_id: 's1', token: 'round-token', score: 12, telemetry },
    '{"status":"ended"}',
    { status: 'ended' },
  ],
  ['challenge', (a, t) => a.challenge(t, 's1'), '/rest/v1/rpc/challenge_create', { p_session: 's1' }, '"CODE1"', 'CODE1'],
  ['challenge without a code', (a, t) => a.challenge(t, 's1'), '/rest/v1/rpc/challenge_create', { p_session: 's1' }, 'null', null],
  ['create team', (a, t) => a.createTeam(t, 'Kernteam'), '/rest/v1/rpc/team_create', { p_name: 'Kernteam' }, '"t1"', 't1'],
  ['join team', (a, t) => a.joinTeam(t, 'https://x/team/abc'), '/rest/v1/rpc/team_join', { p_invite: 'https://x/team/abc' }, '"t1"', 't1'],
  ['join with an unusable invitation', (a, t) => a.joinTeam(t, 'nope'), '/rest/v1/rpc/team_join', { p_invite: 'nope' }, 'null', null],
  ['leave team', (a, t) => a.leaveTeam(t), '/rest/v1/rpc/team_leave', {}, '', null],
];

describe('GameApi', () => {
  it.each(ops)('%s posts its body with the key and the access token', async (_name, op, path, body, answer, expected) => {
    const { fetch, calls } = fakeFetch(200, answer);
    await expect(op(new GameApi({ baseUrl: 'https://api.example', apiKey: 'pub', fetch }), 'access')).resolves.toEqual(expected);
    expect(calls).toHaveLength(1);
    expect(calls[0]).toMatchObject({ url: `https://api.example${path}`, method: 'POST', body });
    expect(calls[0]!.headers).toMatchObject({ apikey: 'pub', authorization: 'Bearer access', 'content-type': 'application/json' });
  });

  it.each(ops)('%s without a token fails with 401 and sends nothing', async (_name, op) => {
    const { fetch, calls } = fakeFetch(200, 'null');
    const error = await op(new GameApi({ baseUrl: 'https://api.example', apiKey: 'pub', fetch }), null).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(GameError);
    expect((error as GameError).message).toBe('game_401');
    expect(calls).toHaveLength(0);
  });

  it.each([
    ['no response', 0, new TypeError('network'), 'game_0'],
    ['a failed response', 500, '{"message":"boom"}', 'game_500'],
    ['a refused token', 401, '', 'game_401'],
    ['an answer of unexpected shape', 200, '{"status":"later"}', 'game_502'],
    ['an answer that is not JSON', 200, '<html>', 'game_502'],
  ])('start with %s fails with %s', async (_name, status, text, message) => {
    const { fetch } = fakeFetch(status, text);
    const error = await new GameApi({ baseUrl: 'https://api.example', apiKey: 'pub', fetch }).start('access').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(GameError);
    expect((error as GameError).message).toBe(message);
  });

  it.each([
    ['team_leave answering a text', (a: GameApi) => a.leaveTeam('access'), '"x"'],
    ['team_create answering null', (a: GameApi) => a.createTeam('access', 'T'), 'null'],
    ['challenge_create answering a number', (a: GameApi) => a.challenge('access', 's1'), '5'],
  ])('%s is of unexpected shape', async (_name, op, text) => {
    const { fetch } = fakeFetch(200, text);
    await expect(op(new GameApi({ baseUrl: 'https://api.example', apiKey: 'pub', fetch }))).rejects.toMatchObject({ status: 502 });
  });
});
