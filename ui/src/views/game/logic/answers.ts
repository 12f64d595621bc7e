/** The backend's answers about the game, checked before use, and the
 *  failure the game requests report.
 *
 *  A parser returns undefined for an answer of unexpected shape; the request
 *  then fails with 502. Malformed leaderboard rows are dropped rather than
 *  failing the whole state. */
import { BackendError, isRecord, isText } from '../../../account/request';
import { isCount, isSeed } from './protocol';

/** A failed game request: 0 without a response, the HTTP status, 401 without
 *  an access token, 502 for an answer of unexpected shape. Message "game_<status>". */
export class GameError extends BackendError {
  constructor(status: number, body?: unknown) {
    super('game_', status, body);
  }
}

export const GAME_TEXT_OFFLINE = 'game.placeholder.offline';
export const GAME_TEXT_UNAVAILABLE = 'game.placeholder.unavailable';

/** The text key for a failed request: "Das Spiel braucht eine Verbindung."
 *  when no response arrived, else "Das Spiel ist gerade nicht erreichbar.". */
export function gameErrorText(error: unknown): string {
  return error instanceof BackendError && error.status === 0 ? GAME_TEXT_OFFLINE : GAME_TEXT_UNAVAILABLE;
}

const DATE_RE = /^\d{4}-\d{2}-\d{2}$/;
function isDate(v: unknown): v is string {
  if (typeof v !== 'string' || !DATE_RE.test(v)) return false;
  const ms = Date.parse(`${v}T00:00:00Z`);
  return Number.isFinite(ms) && new Date(ms).toISOString().slice(0, 10) === v;
}
const isInt = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v);
const isBool = (v: unknown): v is boolean => typeof v === 'boolean';

export interface GameWeek {
  readonly week_start: string;
  readonly game_key: string;
  readonly bundle_version: string;
}

export interface LeaderboardEntry {
  readonly user_id: string;
  readonly name: string | null;
  readonly score: number;
}

export interface GameTeam {
  readonly id: string;
  readonly name: string;
  readonly invite_token: string;
  readonly by_domain: boolean;
  readonly week_start: string;
  readonly goal: number;
  readonly progress: number;
  readonly leaderboard: readonly LeaderboardEntry[];
}

export interface GameState {
  readonly timezone: string;
  readonly today: string;
  readonly done_today: number;
  readonly scored_today: number;
  readonly unlocked: boolean;
  readonly scored_left: number;
  readonly week: GameWeek | null;
  readonly next_game_key: string | null;
  readonly best: number | null;
  readonly team: GameTeam | null;
}

function parseWeek(v: unknown): GameWeek | null | undefined {
  if (v === null) return null;
  if (!isRecord(v) || !isDate(v.week_start) || !isText(v.game_key) || !isText(v.bundle_version)) return undefined;
  return { week_start: v.week_start, game_key: v.game_key, bundle_version: v.bundle_version };
}

function parseEntry(v: unknown): LeaderboardEntry | undefined {
  if (!isRecord(v) || !isText(v.user_id) || !isInt(v.score)) return undefined;
  if (v.name !== null && v.name !== undefined && !isText(v.name)) return undefined;
  return { user_id: v.user_id, name: isText(v.name) ? v.name : null, score: v.score };
}

function parseTeam(v: unknown): GameTeam | null | undefined {
  if (v === null) return null;
  if (!isRecord(v)) return undefined;
  const { id, name, invite_token, by_domain, week_start, goal, progress, leaderboard } = v;
  if (!isText(id) || !isText(name) || !isText(invite_token) || !isBool(by_domain) || !isDate(week_start)) return undefined;
  if (!isInt(goal) || !isInt(progress) || !Array.isArray(leaderboard)) return undefined;
  const rows: LeaderboardEntry[] = [];
  for (const r of leaderboard) {
    const e = parseEntry(r);
    if (e) rows.push(e);
  }
  return { id, name, invite_token, by_domain, week_start, goal, progress, leaderboard: rows };
}

/** The answer of `game_state`, or undefined for one of unexpected shape. */
export function parseGameState(json: unknown): GameState | undefined {
  if (!isRecord(json)) return undefined;
  const { timezone, today, done_today, scored_today, unlocked, scored_left, next_game_key, best } = json;
  if (!isText(timezone) || !isDate(today) || !isInt(done_today) || !isInt(scored_today) || !isBool(unlocked) || !isInt(scored_left)) return undefined;
  if (next_game_key !== null && !isText(next_game_key)) return undefined;
  if (best !== null && !isInt(best)) return undefined;
  const week = parseWeek(json.week);
  const team = parseTeam(json.team);
  if (week === undefined || team === undefined) return undefined;
  return { timezone, today, done_today, scored_today, unlocked, scored_left, week, next_game_key, best, team };
}

export interface GameSession {
  readonly session_id: string;
  readonly token: string;
  readonly seed: number;
  readonly game_key: string;
  readonly bundle_version: string;
  readonly week_start: string;
  /** The round will count for the leaderboard. */
  readonly scored: boolean;
}

export const SESSION_REFUSALS = ['limit', 'no_game', 'invalid_challenge', 'invalid'] as const;
export type SessionRefusal = (typeof SESSION_REFUSALS)[number];

export type SessionStart =
  | { readonly status: 'ok'; readonly session: GameSession }
  | { readonly status: 'locked'; readonly missing: number }
  | { readonly status: SessionRefusal };

/** The answer of `game-session-start`. The seed must fit the frame's "start"
 *  message (0..2147483647); a session whose seed cannot be sent is of
 *  unexpected shape. */
export function parseSessionStart(json: unknown): SessionStart | undefined {
  if (!isRecord(json)) return undefined;
  const status = json.status;
  if (status === 'ok') {
    const { session_id, token, seed, game_key, bundle_version, week_start, scored } = json;
    if (!isText(session_id) || session_id === '' || !isText(token) || token === '' || !isSeed(seed)) return undefined;
    if (!isText(game_key) || !isText(bundle_version) || !isDate(week_start) || !isBool(scored)) return undefined;
    return { status, session: { session_id, token, seed, game_key, bundle_version, week_start, scored } };
  }
  if (status === 'locked') return isCount(json.missing) ? { status, missing: json.missing } : undefined;
  return (SESSION_REFUSALS as readonly unknown[]).includes(status) ? { status: status as SessionRefusal } : undefined;
}

export interface ScoreResult {
  readonly valid: boolean;
  readonly scored: boolean;
  readonly score: number;
  /** Absent when the backend did not say. */
  readonly best?: number | null;
}

export type ScoreAnswer = { readonly status: 'ok'; readonly result: ScoreResult } | { readonly status: 'invalid' | 'ended' };

/** The answer of `game-score`. */
export function parseScore(json: unknown): ScoreAnswer | undefined {
  if (!isRecord(json)) return undefined;
  const status = json.status;
  if (status === 'invalid' || status === 'ended') return { status };
  if (status !== 'ok') return undefined;
  const { valid, scored, score, best } = json;
  if (!isBool(valid) || !isBool(scored) || !isInt(score)) return undefined;
  if (best === undefined) return { status, result: { valid, scored, score } };
  if (best !== null && !isInt(best)) return undefined;
  return { status, result: { valid, scored, score, best } };
}

/** `challenge_create` and `team_join`: a text or null. */
export function parseTextOrNull(json: unknown): string | null | undefined {
  return json === null || isText(json) ? json : undefined;
}

/** `team_create`: a text. */
export function parseText(json: unknown): string | undefined {
  return isText(json) ? json : undefined;
}
