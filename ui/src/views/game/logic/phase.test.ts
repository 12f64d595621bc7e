import { describe, expect, it } from 'vitest';
import { TextCatalogue } from '../../../texts/catalogue';
import { GameError, type GameSession, type ScoreResult } from './answers';
import { frameFocusable, INITIAL_ROUND, overlay, PHASES, roundStep, shownBest, shownRef, type Phase, type RoundEffect, type RoundEvent, type RoundState } from './phase';
import type { GameMessage, ViewMessage } from './protocol';
import type { GameRef } from './reference';
import type { TextRef } from './unlock';

const snake: GameRef = { game_key: 'task-snake', bundle_version: '1.0.0' };
const breakout: GameRef = { game_key: 'inbox-breakout', bundle_version: '2.0.0' };
const session: GameSession = { session_id: 's1', token: 'tok-secret', seed: 4242, ...snake, week_start: '2026-12-07', scored: true };
const telemetry = { durationMs: 60000, steps: 900, items: 12, inputs: 40, fps: 60 };

const LABEL = 'Spielfeld Task Snake';
const msg = (message: GameMessage): RoundEvent => ({ type: 'frameMessage', message, label: LABEL, reducedMotion: false });
const ready = msg({ v: 1, type: 'ready', game: 'Task Snake' });
const okSession: RoundEvent = { type: 'sessionAnswer', answer: { status: 'ok', session } };
const end = (finalScore: number) => msg({ v: 1, type: 'end', finalScore, telemetry });

function run(events: readonly RoundEvent[], from: RoundState = INITIAL_ROUND): { state: RoundState; effects: RoundEffect[][] } {
  let state = from;
  const effects: RoundEffect[][] = [];
  for (const e of events) {
    const step = roundStep(state, e);
    state = step.state;
    effects.push([...step.effects]);
  }
  return { state, effects };
}

const post = (message: ViewMessage): RoundEffect => ({ kind: 'post', message });
const config = post({ v: 1, type: 'config', label: LABEL, reducedMotion: false });
const start = post({ v: 1, type: 'start', seed: 4242 });
const focus: RoundEffect = { kind: 'focusFrame' };
const reload: RoundEffect = { kind: 'reloadState' };

const waiting = run([{ type: 'frameCreated', ref: snake }, ready, { type: 'start' }]).state;
const running = run([okSession], waiting).state;
const paused = run([{ type: 'hidden' }], running).state;

describe('starting a round', () => {
  const cases: [string, RoundEvent[], Phase, RoundEffect[]][] = [
    ['start asks for a session', [{ type: 'start' }], 'starting', [{ kind: 'requestSession' }]],
    ['a second start while starting does nothing', [{ type: 'start' }, { type: 'start' }], 'starting', []],
    ['locked: idle without an error, state reloaded', [{ type: 'start' }, { type: 'sessionAnswer', answer: { status: 'locked', missing: 1 } }], 'idle', [reload]],
    ['limit: idle, state reloaded', [{ type: 'start' }, { type: 'sessionAnswer', answer: { status: 'limit' } }], 'idle', [reload]],
    ['no_game: idle, state reloaded', [{ type: 'start' }, { type: 'sessionAnswer', answer: { status: 'no_game' } }], 'idle', [reload]],
    ['network failure: idle', [{ type: 'start' }, { type: 'sessionFailed', error: new GameError(0) }], 'idle', []],
    ['server failure: idle', [{ type: 'start' }, { type: 'sessionFailed', error: new GameError(500) }], 'idle', []],
    ['ok before the frame is ready: waits for the handshake', [{ type: 'start' }, okSession], 'starting', []],
    ['ok, then the frame reports ready: config and start', [{ type: 'frameCreated', ref: snake }, { type: 'start' }, okSession, ready], 'running', [config, start, focus]],
    ['ok with the frame already ready for that game: start at once', [{ type: 'frameCreated', ref: snake }, ready, { type: 'start' }, okSession], 'running', [start, focus]],
    [
      'ok for another game than the ready frame: waits for the new frame',
      [{ type: 'frameCreated', ref: breakout }, ready, { type: 'start' }, okSession],
      'starting',
      [],
    ],
    [
      'ok with an unusable game reference: idle',
      [{ type: 'start' }, { type: 'sessionAnswer', answer: { status: 'ok', session: { ...session, bundle_version: '1.2' } } }],
      'idle',
      [reload],
    ],
    [
      'a recreated frame for the same game is not ready until it says so',
      [{ type: 'frameCreated', ref: snake }, ready, { type: 'frameCreated', ref: snake }, { type: 'start' }, okSession],
      'starting',
      [],
    ],
    ['a late session answer while idle is ignored', [okSession], 'idle', []],
    ['ready without a created frame is ignored', [ready], 'idle', []],
  ];
  it.each(cases)('%s', (_name, events, phase, lastEffects) => {
    const r = run(events);
    expect(r.state.phase).toBe(phase);
    expect(r.effects.at(-1)).toEqual(lastEffects);
  });

  const de = new TextCatalogue('de');
  it.each([
    ['locked', { type: 'sessionAnswer', answer: { status: 'locked', missing: 1 } }, null],
    ['limit', { type: 'sessionAnswer', answer: { status: 'limit' } }, 'Das Spiel ist gerade nicht erreichbar.'],
    ['invalid_challenge', { type: 'sessionAnswer', answer: { status: 'invalid_challenge' } }, 'Das Spiel ist gerade nicht erreichbar.'],
    ['network failure', { type: 'sessionFailed', error: new GameError(0) }, 'Das Spiel braucht eine Verbindung.'],
    ['unexpected answer', { type: 'sessionFailed', error: new GameError(502) }, 'Das Spiel ist gerade nicht erreichbar.'],
  ] as [string, RoundEvent, string | null][])('error text after %s', (_name, event, text) => {
    const e = run([{ type: 'start' }, event]).state.error;
    expect(e === null ? null : de.t(e)).toBe(text);
  });

  it('start clears the error, result and challenge link, and a new session resets the points', () => {
    const over: RoundState = { ...running, phase: 'over', score: 30, secondsLeft: 3, error: 'game.placeholder.unavailable', result: { valid: true, scored: true, score: 30 }, challengeLink: 'x' };
    const s = run([{ type: 'start' }], over).state;
    expect(s).toMatchObject({ phase: 'starting', error: null, result: null, challengeLink: null });
    const t = run([okSession], s).state;
    expect(t).toMatchObject({ phase: 'running', score: 0, secondsLeft: null, pendingSeed: null });
  });

  it('a new frame for the session game is not ready until it says so, and the seed is sent once', () => {
    const r = run([{ type: 'frameCreated', ref: breakout }, ready, { type: 'start' }, okSession, { type: 'frameCreated', ref: snake }, ready, ready]);
    expect(r.state.phase).toBe('running');
    expect(r.effects.flat().filter((e) => e.kind === 'post' && e.message.type === 'start')).toEqual([start]);
    expect(r.effects.at(-1)).toEqual([config]);
  });
});

describe('during a round', () => {
  const cases: [string, RoundState, RoundEvent, Partial<RoundState>, RoundEffect[]][] = [
    ['score sets the points', running, msg({ v: 1, type: 'score', score: 12 }), { phase: 'running', score: 12 }, []],
    ['time sets the seconds left', running, msg({ v: 1, type: 'time', secondsLeft: 9 }), { phase: 'running', secondsLeft: 9 }, []],
    ['score while idle is ignored', INITIAL_ROUND, msg({ v: 1, type: 'score', score: 12 }), { phase: 'idle', score: 0 }, []],
    ['hiding pauses', running, { type: 'hidden' }, { phase: 'paused' }, [post({ v: 1, type: 'pause' })]],
    ['hiding again while paused does nothing', paused, { type: 'hidden' }, { phase: 'paused' }, []],
    ['only "Weiter" resumes', paused, { type: 'resume' }, { phase: 'running' }, [post({ v: 1, type: 'resume' }), focus]],
    ['a key does not resume', paused, { type: 'key', key: 'ArrowUp', down: true, repeat: false }, { phase: 'paused' }, []],
    ['ready again does not resume', paused, ready, { phase: 'paused' }, [config]],
    ['resume while running does nothing', running, { type: 'resume' }, { phase: 'running' }, []],
    ['hiding while idle does nothing', INITIAL_ROUND, { type: 'hidden' }, { phase: 'idle' }, []],
    ['arrow key down', running, { type: 'key', key: 'ArrowLeft', down: true, repeat: false }, {}, [post({ v: 1, type: 'input', key: 'left', pressed: true })]],
    ['W up', running, { type: 'key', key: 'W', down: false, repeat: false }, {}, [post({ v: 1, type: 'input', key: 'up', pressed: false })]],
    ['auto-repeated key down is dropped', running, { type: 'key', key: 'd', down: true, repeat: true }, {}, []],
    ['space is left to the frame', running, { type: 'key', key: ' ', down: true, repeat: false }, {}, []],
    ['keys while idle send nothing', INITIAL_ROUND, { type: 'key', key: 'ArrowLeft', down: true, repeat: false }, {}, []],
    [
      'end submits the final score and telemetry',
      running,
      end(33),
      { phase: 'submitting', score: 33 },
      [{ kind: 'submit', body: { session_id: 's1', token: 'tok-secret', score: 33, telemetry }, ignoreOutcome: false }],
    ],
    [
      'end while paused submits too',
      paused,
      end(5),
      { phase: 'submitting', score: 5 },
      [{ kind: 'submit', body: { session_id: 's1', token: 'tok-secret', score: 5, telemetry }, ignoreOutcome: false }],
    ],
    ['end while idle is ignored', INITIAL_ROUND, end(5), { phase: 'idle' }, []],
  ];
  it.each(cases)('%s', (_name, from, event, expected, effects) => {
    const step = roundStep(from, event);
    expect(step.state).toMatchObject(expected);
    expect(step.effects).toEqual(effects);
  });

  it('the frame takes focus only while running', () => {
    const focusable = PHASES.filter((phase) => frameFocusable({ ...running, phase }));
    expect(focusable).toEqual(['running']);
  });
});

describe('finishing and leaving', () => {
  const submitting = run([end(33)], running).state;
  const ok = (result: ScoreResult): RoundEvent => ({ type: 'scoreAnswer', answer: { status: 'ok', result } });

  const cases: [string, RoundEvent, Partial<RoundState>, RoundEffect[]][] = [
    [
      'ok keeps the result and records the play',
      ok({ valid: true, scored: true, score: 33, best: 33 }),
      { phase: 'over', result: { valid: true, scored: true, score: 33, best: 33 }, error: null },
      [{ kind: 'record', event: 'game_played', props: { game: 'task-snake', scored: true } }, reload],
    ],
    [
      'a practice round is recorded as not scored',
      ok({ valid: true, scored: false, score: 10 }),
      { phase: 'over', result: { valid: true, scored: false, score: 10 } },
      [{ kind: 'record', event: 'game_played', props: { game: 'task-snake', scored: false } }, reload],
    ],
    ['invalid shows the round as not valid', { type: 'scoreAnswer', answer: { status: 'invalid' } }, { phase: 'over', result: { valid: false, scored: false, score: 33 } }, [reload]],
    ['ended shows the round as not valid', { type: 'scoreAnswer', answer: { status: 'ended' } }, { phase: 'over', result: { valid: false, scored: false, score: 33 } }, [reload]],
    ['a failure shows the error', { type: 'scoreFailed', error: new GameError(0) }, { phase: 'over', result: null, error: 'game.placeholder.offline' }, [reload]],
  ];
  it.each(cases)('%s', (_name, event, expected, effects) => {
    const step = roundStep(submitting, event);
    expect(step.state).toMatchObject(expected);
    expect(step.effects).toEqual(effects);
  });

  it('a score answer outside submitting is ignored', () => {
    expect(roundStep(running, ok({ valid: true, scored: true, score: 1 }))).toEqual({ state: running, effects: [] });
  });

  it.each([
    ['running', running, true],
    ['paused', paused, true],
    ['submitting', submitting, false],
    ['idle', INITIAL_ROUND, false],
  ])('leaving while %s', (_name, from, submits) => {
    const scored = { ...from, score: 21 };
    const step = roundStep(scored, { type: 'leave' });
    expect(step.state).toEqual(INITIAL_ROUND);
    expect(step.effects).toEqual(
      submits
        ? [{ kind: 'submit', body: { session_id: 's1', token: 'tok-secret', score: 21, telemetry: { durationMs: 0, steps: 0, items: 0, inputs: 0, fps: 0 } }, ignoreOutcome: true }]
        : [],
    );
  });

  it.each([
    ['after a valid round', { valid: true, scored: false, score: 4 }, 'https://x/play/c', 'https://x/play/c', [{ kind: 'record', event: 'challenge_sent' }]],
    ['after an invalid round', { valid: false, scored: false, score: 4 }, 'https://x/play/c', null, []],
    ['with an empty link', { valid: true, scored: true, score: 4 }, '', null, []],
  ] as [string, ScoreResult, string, string | null, RoundEffect[]][])('challenge link %s', (_name, result, link, shown, effects) => {
    const over = { ...running, phase: 'over' as const, result };
    const step = roundStep(over, { type: 'challengeLink', link });
    expect(step.state.challengeLink).toBe(shown);
    expect(step.effects).toEqual(effects);
  });
});

describe('overlay', () => {
  const de = new TextCatalogue('de');
  const text = (r: TextRef) => de.t(r.key, r.values);
  const over = (result: ScoreResult | null, phase: Phase = 'over'): RoundState => ({ ...running, phase, result, score: result?.score ?? 8 });

  it.each([
    ['running shows none', running, true, 'none'],
    ['running while locked shows none', running, false, 'none'],
    ['a paused round stays resumable when the day falls below the unlock', paused, false, 'paused'],
    ['locked comes before the result', over({ valid: true, scored: true, score: 5 }), false, 'locked'],
    ['locked when idle', INITIAL_ROUND, false, 'locked'],
    ['paused', paused, true, 'paused'],
    ['over', over({ valid: true, scored: true, score: 5 }), true, 'over'],
    ['submitting', over(null, 'submitting'), true, 'over'],
    ['idle', INITIAL_ROUND, true, 'ready'],
    ['starting', { ...INITIAL_ROUND, phase: 'starting' as const }, true, 'ready'],
  ])('%s', (_name, state, unlocked, kind) => {
    expect(overlay(state, unlocked, null).kind).toBe(kind);
  });

  it('paused offers "Weiter"', () => {
    const o = overlay(paused, true, null);
    expect(o.kind === 'paused' && [text(o.title), text(o.resume)]).toEqual(['Pausiert', 'Weiter']);
  });

  it.each([
    ['idle', INITIAL_ROUND, false],
    ['starting', { ...INITIAL_ROUND, phase: 'starting' as const }, true],
  ])('"Starten" while %s', (_name, state, disabled) => {
    const o = overlay(state, true, null);
    expect(o.kind === 'ready' && [text(o.title), text(o.start.label), o.start.disabled]).toEqual(['Bereit für eine kurze Pause?', 'Starten', disabled]);
  });

  const results: [string, RoundState, number | null, string[], boolean, boolean][] = [
    ['new record', over({ valid: true, scored: true, score: 40 }), 30, ['Neuer Rekord!'], false, true],
    ['equal to the best (state already reloaded)', over({ valid: true, scored: true, score: 40 }), 40, ['Neuer Rekord!'], false, true],
    ['first scored round', over({ valid: true, scored: true, score: 1 }), null, ['Neuer Rekord!'], false, true],
    ['below the best', over({ valid: true, scored: true, score: 20 }), 30, [], false, true],
    ['scored zero is no record', over({ valid: true, scored: true, score: 0 }), null, [], false, true],
    ['practice round (the fourth of the day)', over({ valid: true, scored: false, score: 50 }), 30, ['Übungsrunde – zählt nicht mehr für die Bestenliste.'], false, true],
    ['not valid', over({ valid: false, scored: false, score: 50 }), 30, ['Diese Runde konnte nicht gewertet werden.'], false, false],
    ['submitting', over(null, 'submitting'), 30, [], true, false],
    ['failed submit', over(null), 30, [], false, false],
  ];
  it.each(results)('over: %s', (_name, state, best, notes, againDisabled, challenge) => {
    const o = overlay(state, true, best);
    expect(o.kind).toBe('over');
    if (o.kind !== 'over') return;
    expect(text(o.title)).toBe(`Runde vorbei · ${state.result?.score ?? state.score} Punkte`);
    expect(o.notes.map(text)).toEqual(notes);
    expect(text(o.again.label)).toBe('Nochmal');
    expect(o.again.disabled).toBe(againDisabled);
    expect(o.challenge ? text(o.challenge.label) : null).toBe(challenge ? 'Herausfordern' : null);
  });
});

describe('shown reference and best', () => {
  const week = { week_start: '2026-12-07', game_key: 'inbox-breakout', bundle_version: '2.0.0' };
  it.each([
    ['idle shows the week', INITIAL_ROUND, week, breakout],
    ['running shows the session', running, week, snake],
    ['paused shows the session', paused, week, snake],
    ['over shows the week again', { ...running, phase: 'over' as const }, week, breakout],
    ['starting before the session shows the week', { ...INITIAL_ROUND, phase: 'starting' as const }, week, breakout],
    ['no week and no round shows nothing', INITIAL_ROUND, null, null],
  ])('%s', (_name, state, w, expected) => {
    expect(shownRef(state, w)).toEqual(expected);
  });

  it.each([
    ['nothing known', null, null, null],
    ['only the state', null, 30, 30],
    ['scored round above', { valid: true, scored: true, score: 40 }, 30, 40],
    ['scored round below', { valid: true, scored: true, score: 20 }, 30, 30],
    ['practice round does not count', { valid: true, scored: false, score: 90 }, 30, 30],
    ['first scored round', { valid: true, scored: true, score: 5 }, null, 5],
  ] as [string, ScoreResult | null, number | null, number | null][])('best: %s', (_name, result, best, expected) => {
    expect(shownBest({ ...INITIAL_ROUND, result }, best)).toBe(expected);
  });
});
