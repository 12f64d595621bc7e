import { describe, expect, it } from 'vitest';
import { TextCatalogue } from '../../../texts/catalogue';
import { GameError, type GameState } from './answers';
import { INITIAL_LOADING, loadStep, stage, type LoadEvent, type Loading } from './loading';
import type { GameRef } from './reference';

const SITE = 'https://tovira.example/';
const state: GameState = {
  timezone: 'Europe/Vienna',
  today: '2026-12-13',
  done_today: 0,
  scored_today: 0,
  unlocked: false,
  scored_left: 0,
  week: { week_start: '2026-12-07', game_key: 'task-snake', bundle_version: '1.0.0' },
  next_game_key: null,
  best: null,
  team: null,
};
const newer: GameState = { ...state, scored_today: 2 };
const snake: GameRef = { game_key: 'task-snake', bundle_version: '1.0.0' };

function run(events: LoadEvent[], from: Loading = INITIAL_LOADING): Loading {
  return events.reduce(loadStep, from);
}

describe('loadStep', () => {
  const offline = new GameError(0);
  const down = new GameError(503);
  it.each([
    ['loading', [{ type: 'load' }], { state: null, loading: true, error: null }],
    ['loaded', [{ type: 'load' }, { type: 'loaded', state }], { state, loading: false, error: null }],
    ['a newer state replaces the shown one', [{ type: 'loaded', state }, { type: 'load' }, { type: 'loaded', state: newer }], { state: newer, loading: false, error: null }],
    ['a failure keeps the shown state', [{ type: 'loaded', state }, { type: 'load' }, { type: 'failed', error: down }], { state, loading: false, error: 'game.placeholder.unavailable' }],
    ['a failure without a state', [{ type: 'load' }, { type: 'failed', error: offline }], { state: null, loading: false, error: 'game.placeholder.offline' }],
    ['a later success clears the failure', [{ type: 'failed', error: down }, { type: 'loaded', state }], { state, loading: false, error: null }],
  ] as [string, LoadEvent[], Loading][])('%s', (_name, events, expected) => {
    expect(run(events)).toEqual(expected);
  });
});

describe('stage', () => {
  const de = new TextCatalogue('de');
  const cases: [string, Loading, boolean, GameRef | null, string, boolean][] = [
    ['offline without a state', INITIAL_LOADING, false, null, 'Das Spiel braucht eine Verbindung.', false],
    ['a load that got no response', { state: null, loading: false, error: 'game.placeholder.offline' }, true, null, 'Das Spiel braucht eine Verbindung.', false],
    ['loading', { state: null, loading: true, error: null }, true, null, 'Spiel wird geladen …', false],
    ['before the first load', INITIAL_LOADING, true, null, 'Spiel wird geladen …', false],
    ['without a state after a failure', { state: null, loading: false, error: 'game.placeholder.unavailable' }, true, null, 'Das Spiel ist gerade nicht erreichbar.', true],
    ['retrying without a state', { state: null, loading: true, error: 'game.placeholder.unavailable' }, true, null, 'Spiel wird geladen …', false],
    ['without a week', { state: { ...state, week: null }, loading: false, error: null }, true, null, 'Diese Woche gibt es noch kein Spiel.', false],
    ['version "1.2"', { state, loading: false, error: null }, true, { game_key: 'task-snake', bundle_version: '1.2' }, 'Diese Woche gibt es noch kein Spiel.', false],
    ['key "../x"', { state, loading: false, error: null }, true, { game_key: '../x', bundle_version: '1.0.0' }, 'Diese Woche gibt es noch kein Spiel.', false],
  ];
  it.each(cases)('%s', (_name, loading, online, ref, text, retry) => {
    const s = stage(loading, online, SITE, ref);
    expect(s.kind).toBe('placeholder');
    if (s.kind !== 'placeholder') return;
    expect(de.t(s.text)).toBe(text);
    expect(s.retry).toBe(retry);
  });

  it.each([
    ['online', true],
    ['offline with a state already shown', false],
  ])('a usable reference shows the game (%s)', (_name, online) => {
    expect(stage({ state, loading: false, error: 'game.placeholder.offline' }, online, SITE, snake)).toEqual({
      kind: 'game',
      address: 'https://tovira.example/games/task-snake/1.0.0',
      gameKey: 'task-snake',
    });
  });
});
