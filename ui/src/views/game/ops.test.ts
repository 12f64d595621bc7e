import { describe, expect, it } from 'vitest';
import type { FetchLike } from '../../account/request';
import { gameOps } from './ops';
import { GameError } from './logic/answers';
import { GameApi } from './logic/api';

describe('gameOps', () => {
  it('takes the access token at each request: none fails with 401 before sending, a later one is used at once', async () => {
    const sent: { url: string; auth: string | undefined }[] = [];
    const fetch: FetchLike = async (url, init) => {
      sent.push({ url, auth: (init?.headers as Record<string, string>).authorization });
      return new Response('null', { status: 200 });
    };
    let token: string | null = null;
    const ops = gameOps(new GameApi({ baseUrl: 'http://127.0.0.1:1', apiKey: 'k', fetch }), () => token);
    const refused = await ops.leaveTeam().catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(GameError);
    expect((refused as GameError).message).toBe('game_401');
    expect(sent).toEqual([]);
    token = 'fresh';
    await expect(ops.leaveTeam()).resolves.toBeNull();
    await expect(ops.joinTeam('https://x/team/abc')).resolves.toBeNull();
    expect(sent).toEqual([
      { url: 'http://127.0.0.1:1/rest/v1/rpc/team_leave', auth: 'Bearer fresh' },
      { url: 'http://127.0.0.1:1/rest/v1/rpc/team_join', auth: 'Bearer fresh' },
    ]);
  });
});
