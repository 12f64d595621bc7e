/** The game requests as the view calls them: the access token is taken at
 *  the moment of each request, so a refreshed session is used at once. */
import type { GameState, ScoreAnswer, SessionStart } from './logic/answers';
import type { GameApi } from './logic/api';
import type { SubmitBody } from './logic/phase';

export interface GameOps {
  state(): Promise<GameState>;
  start(): Promise<SessionStart>;
  finish(body: SubmitBody): Promise<ScoreAnswer>;
  /** A challenge code for the session, or null. */
  challenge(sessionId: string): Promise<string | null>;
  createTeam(name: string): Promise<string>;
  /** Null for an unusable invitation. */
  joinTeam(invite: string): Promise<string | null>;
  leaveTeam(): Promise<null>;
}

export function gameOps(api: GameApi, token: () => string | null): GameOps {
  return {
    state: () => api.state(token()),
    start: () => api.start(token()),
    finish: (body) => api.finish(token(), body),
    challenge: (sessionId) => api.challenge(token(), sessionId),
    createTeam: (name) => api.createTeam(token(), name),
    joinTeam: (invite) => api.joinTeam(token(), invite),
    leaveTeam: () => api.leaveTeam(token()),
  };
}
