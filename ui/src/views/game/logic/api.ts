/** Backend requests of the game view: state, session start, score, challenge
 *  and team. All are POST with a JSON body; without an access token a request
 *  fails with 401 before anything is sent. Failures are `GameError`s. */
import { request, type BackendConfig } from '../../../account/request';
import {
  GameError,
  parseGameState,
  parseScore,
  parseSessionStart,
  parseText,
  parseTextOrNull,
  type GameState,
  type ScoreAnswer,
  type SessionStart,
} from './answers';
import type { SubmitBody } from './phase';

const fail = (status: number, body?: unknown) => new GameError(status, body);
const nullOnly = (json: unknown): null | undefined => (json === null ? null : undefined);

export class GameApi {
  constructor(readonly config: BackendConfig) {}

  private post<T>(token: string | null, path: string, body: unknown, check: (json: unknown) => T | undefined): Promise<T> {
    if (!token) return Promise.reject(fail(401));
    return request(this.config, { method: 'POST', path, token, body }, fail, check);
  }

  state(token: string | null): Promise<GameState> {
    return this.post(token, '/rest/v1/rpc/game_state', {}, parseGameState);
  }

  start(token: string | null): Promise<SessionStart> {
    return this.post(token, '/functions/v1/game-session-start', {}, parseSessionStart);
  }

  finish(token: string | null, body: SubmitBody): Promise<ScoreAnswer> {
    const { session_id, token: sessionToken, score, telemetry } = body;
    return this.post(token, '/functions/v1/game-score', { session_id, token: sessionToken, score, telemetry }, parseScore);
  }

  /** A challenge code for the session, or null. */
  challenge(token: string | null, sessionId: string): Promise<string | null> {
    return this.post(token, '/rest/v1/rpc/challenge_create', { p_session: sessionId }, parseTextOrNull);
  }

  createTeam(token: string | null, name: string): Promise<string> {
    return this.post(token, '/rest/v1/rpc/team_create', { p_name: name }, parseText);
  }

  /** Joins with the invitation link or token as pasted; null for an unusable invitation. */
  joinTeam(token: string | null, invite: string): Promise<string | null> {
    return this.post(token, '/rest/v1/rpc/team_join', { p_invite: invite }, parseTextOrNull);
  }

  leaveTeam(token: string | null): Promise<null> {
    return this.post(token, '/rest/v1/rpc/team_leave', {}, nullOnly);
  }
}
