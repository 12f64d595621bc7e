import { describe, expect, it } from 'vitest';
import { BackendError, SyncError } from '../../../account/request';
import { TextCatalogue } from '../../../texts/catalogue';
import { GameError, gameErrorText, parseGameState, parseScore, parseSessionStart, parseText, parseTextOrNull } from './answers';

const week = { week_start: '2026-12-07', game_key: 'task-snake', bundle_version: '1.0.0' };
const team = {
  id: 't1',
  name: 'Kernteam',
  invite_token: 'tok',
  by_domain: false,
  week_start: '2026-12-07',
  goal: 40,
  progress: 12,
  leaderboard: [
    { user_id: 'u1', name: 'Ada', score: 50 },
    { user_id: 'u2', name: null, score: 20 },
  ],
};
const state = {
  timezone: 'Europe/Vienna',
  today: '2026-12-13',
  done_today: 2,
  scored_today: 1,
  unlocked: false,
  scored_left: 2,
  week,
  next_game_key: 'inbox-breakout',
  best: 33,
  team,
};

describe('parseGameState', () => {
  it('keeps a full state', () => {
    expect(parseGameState(state)).toEqual(state);
  });

  const accepted: [string, Record<string, unknown>][] = [
    ['no week', { week: null }],
    ['no team', { team: null }],
    ['no next game', { next_game_key: null }],
    ['no best', { best: null }],
    ['a week with an unusable reference (checked when shown)', { week: { ...week, bundle_version: '1.2' } }],
    ['an empty leaderboard', { team: { ...team, leaderboard: [] } }],
    ['a goal of 0', { team: { ...team, goal: 0 } }],
  ];
  it.each(accepted)('accepts %s', (_name, over) => {
    expect(parseGameState({ ...state, ...over })).toEqual({ ...state, ...over });
  });

  const refused: [string, unknown][] = [
    ['null', null],
    ['a list', [state]],
    ['a text', 'ok'],
    ['timezone missing', { ...state, timezone: undefined }],
    ['today not a date', { ...state, today: '13.12.2026' }],
    ['today not a real day', { ...state, today: '2026-02-30' }],
    ['done_today as text', { ...state, done_today: '2' }],
    ['done_today fractional', { ...state, done_today: 2.5 }],
    ['scored_today missing', { ...state, scored_today: undefined }],
    ['unlocked as a number', { ...state, unlocked: 1 }],
    ['scored_left null', { ...state, scored_left: null }],
    ['week without a start', { ...state, week: { game_key: 'task-snake', bundle_version: '1.0.0' } }],
    ['week as text', { ...state, week: 'task-snake' }],
    ['week missing', { ...state, week: undefined }],
    ['next_game_key a number', { ...state, next_game_key: 3 }],
    ['best as text', { ...state, best: '33' }],
    ['team without a leaderboard', { ...state, team: { ...team, leaderboard: undefined } }],
    ['team with by_domain as text', { ...state, team: { ...team, by_domain: 'no' } }],
    ['team goal fractional', { ...state, team: { ...team, goal: 1.5 } }],
    ['team missing', { ...state, team: undefined }],
  ];
  it.each(refused)('refuses %s', (_name, json) => {
    expect(parseGameState(json)).toBeUndefined();
  });

  it('drops malformed leaderboard rows and keeps the order of the rest', () => {
    const leaderboard = [
      { user_id: 'u3', name: 'C', score: 9 },
      { user_id: 'u4', score: '7' },
      null,
      { name: 'no id', score: 3 },
      { user_id: 'u5', name: 5, score: 2 },
      { user_id: 'u6', score: 1 },
    ];
    const parsed = parseGameState({ ...state, team: { ...team, leaderboard } });
    expect(parsed?.team?.leaderboard).toEqual([
      { user_id: 'u3', name: 'C', score: 9 },
      { user_id: 'u6', name: null, score: 1 },
    ]);
  });
});

describe('parseSessionStart', () => {
  const ok = { status: 'ok', session_id: 's1', token: 'secret', seed: 12345, game_key: 'task-snake', bundle_version: '1.0.0', week_start: '2026-12-07', scored: true };
  const { status: _s, ...session } = ok;

  const cases: [string, unknown, unknown][] = [
    ['ok', ok, { status: 'ok', session }],
    ['ok, practice round', { ...ok, scored: false }, { status: 'ok', session: { ...session, scored: false } }],
    ['ok with seed 0', { ...ok, seed: 0 }, { status: 'ok', session: { ...session, seed: 0 } }],
    ['ok with the largest seed', { ...ok, seed: 2147483647 }, { status: 'ok', session: { ...session, seed: 2147483647 } }],
    ['locked', { status: 'locked', missing: 2 }, { status: 'locked', missing: 2 }],
    ['limit', { status: 'limit' }, { status: 'limit' }],
    ['no_game', { status: 'no_game' }, { status: 'no_game' }],
    ['invalid_challenge', { status: 'invalid_challenge' }, { status: 'invalid_challenge' }],
    ['invalid', { status: 'invalid', detail: 'x' }, { status: 'invalid' }],
    ['ok without a token', { ...ok, token: undefined }, undefined],
    ['ok with an empty session id', { ...ok, session_id: '' }, undefined],
    ['ok with a seed beyond the frame range', { ...ok, seed: 2147483648 }, undefined],
    ['ok with a negative seed', { ...ok, seed: -1 }, undefined],
    ['ok with a fractional seed', { ...ok, seed: 1.5 }, undefined],
    ['ok with scored as text', { ...ok, scored: 'true' }, undefined],
    ['ok with a bad week start', { ...ok, week_start: 'Montag' }, undefined],
    ['locked without missing', { status: 'locked' }, undefined],
    ['locked with missing -1', { status: 'locked', missing: -1 }, undefined],
    ['an unknown status', { status: 'busy' }, undefined],
    ['no status', { session_id: 's1' }, undefined],
    ['null', null, undefined],
  ];
  it.each(cases)('%s', (_name, json, expected) => {
    expect(parseSessionStart(json)).toEqual(expected);
  });
});

describe('parseScore', () => {
  const cases: [string, unknown, unknown][] = [
    ['ok with best', { status: 'ok', valid: true, scored: true, score: 40, best: 40 }, { status: 'ok', result: { valid: true, scored: true, score: 40, best: 40 } }],
    ['ok with best null', { status: 'ok', valid: true, scored: false, score: 4, best: null }, { status: 'ok', result: { valid: true, scored: false, score: 4, best: null } }],
    ['ok without best', { status: 'ok', valid: false, scored: false, score: 0 }, { status: 'ok', result: { valid: false, scored: false, score: 0 } }],
    ['invalid', { status: 'invalid' }, { status: 'invalid' }],
    ['ended', { status: 'ended' }, { status: 'ended' }],
    ['ok with best as text', { status: 'ok', valid: true, scored: true, score: 4, best: '4' }, undefined],
    ['ok without valid', { status: 'ok', scored: true, score: 4 }, undefined],
    ['ok with a fractional score', { status: 'ok', valid: true, scored: true, score: 4.5 }, undefined],
    ['unknown status', { status: 'late' }, undefined],
    ['a list', [], undefined],
  ];
  it.each(cases)('%s', (_name, json, expected) => {
    expect(parseScore(json)).toEqual(expected);
  });
});

describe('text answers', () => {
  it.each([
    ['a code', 'ABC', 'ABC', 'ABC'],
    ['null', null, null, undefined],
    ['a number', 5, undefined, undefined],
    ['an object', { code: 'x' }, undefined, undefined],
  ])('%s', (_name, json, textOrNull, text) => {
    expect(parseTextOrNull(json)).toBe(textOrNull);
    expect(parseText(json)).toBe(text);
  });
});

describe('GameError and its texts', () => {
  const de = new TextCatalogue('de');
  it.each([
    ['no response', new GameError(0), 'game_0', 'Das Spiel braucht eine Verbindung.'],
    ['no token', new GameError(401), 'game_401', 'Das Spiel ist gerade nicht erreichbar.'],
    ['server error', new GameError(500), 'game_500', 'Das Spiel ist gerade nicht erreichbar.'],
    ['unexpected answer', new GameError(502), 'game_502', 'Das Spiel ist gerade nicht erreichbar.'],
  ])('%s', (_name, error, message, text) => {
    expect(error).toBeInstanceOf(BackendError);
    expect(error.name).toBe('GameError');
    expect(error.message).toBe(message);
    expect(de.t(gameErrorText(error))).toBe(text);
  });

  it.each([
    ['another client without a response', new SyncError(0), 'Das Spiel braucht eine Verbindung.'],
    ['a plain error', new Error('boom'), 'Das Spiel ist gerade nicht erreichbar.'],
    ['a thrown text', 'boom', 'Das Spiel ist gerade nicht erreichbar.'],
  ])('other failures: %s', (_name, error, text) => {
    expect(de.t(gameErrorText(error))).toBe(text);
  });
});
