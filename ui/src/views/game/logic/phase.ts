/** The game view's round as a pure reducer: phases, the frame handshake, the
 *  pause, submitting and the overlay on the board.
 *
 *  `roundStep` returns the next state and the effects the view carries out
 *  (posting to the frame, focusing it, requests, usage events). Answers that
 *  arrive in a phase that no longer waits for them are ignored. */
import { GAME_TEXT_UNAVAILABLE, gameErrorText, type GameSession, type GameWeek, type ScoreResult, type SessionStart } from './answers';
import { directionOfKey } from './input';
import {
  configMessage,
  inputMessage,
  pauseMessage,
  resumeMessage,
  startMessage,
  ZERO_TELEMETRY,
  type GameMessage,
  type Telemetry,
  type ViewMessage,
} from './protocol';
import { checkGameRef, sameRef, type GameRef } from './reference';
import type { TextRef } from './unlock';

export const PHASES = ['idle', 'starting', 'running', 'paused', 'submitting', 'over'] as const;
export type Phase = (typeof PHASES)[number];

export interface RoundState {
  readonly phase: Phase;
  readonly session: GameSession | null;
  /** The session's seed until "start" was sent. */
  readonly pendingSeed: number | null;
  /** The reference the frame was created for and whether it reported ready. */
  readonly frameRef: GameRef | null;
  readonly frameReady: boolean;
  readonly score: number;
  readonly secondsLeft: number | null;
  readonly result: ScoreResult | null;
  /** Text key of the error shown below the board. */
  readonly error: string | null;
  readonly challengeLink: string | null;
}

export const INITIAL_ROUND: RoundState = {
  phase: 'idle',
  session: null,
  pendingSeed: null,
  frameRef: null,
  frameReady: false,
  score: 0,
  secondsLeft: null,
  result: null,
  error: null,
  challengeLink: null,
};

export interface SubmitBody {
  readonly session_id: string;
  readonly token: string;
  readonly score: number;
  readonly telemetry: Telemetry;
}

export type RoundEffect =
  | { readonly kind: 'post'; readonly message: ViewMessage }
  | { readonly kind: 'focusFrame' }
  | { readonly kind: 'requestSession' }
  /** `ignoreOutcome`: the view is being left; the answer changes nothing. */
  | { readonly kind: 'submit'; readonly body: SubmitBody; readonly ignoreOutcome: boolean }
  | { readonly kind: 'reloadState' }
  | { readonly kind: 'record'; readonly event: 'game_played'; readonly props: { readonly game: string; readonly scored: boolean } }
  | { readonly kind: 'record'; readonly event: 'challenge_sent' };

export type RoundEvent =
  /** "Starten" or "Nochmal". */
  | { readonly type: 'start' }
  | { readonly type: 'sessionAnswer'; readonly answer: SessionStart }
  | { readonly type: 'sessionFailed'; readonly error: unknown }
  /** The view created the frame for this reference. */
  | { readonly type: 'frameCreated'; readonly ref: GameRef }
  /** A checked message from the frame; `label` and `reducedMotion` are what
   *  "config" carries when the message is "ready". */
  | { readonly type: 'frameMessage'; readonly message: GameMessage; readonly label: string; readonly reducedMotion: boolean }
  | { readonly type: 'scoreAnswer'; readonly answer: { readonly status: 'ok'; readonly result: ScoreResult } | { readonly status: 'invalid' | 'ended' } }
  | { readonly type: 'scoreFailed'; readonly error: unknown }
  | { readonly type: 'hidden' }
  /** "Weiter". */
  | { readonly type: 'resume' }
  | { readonly type: 'key'; readonly key: string; readonly down: boolean; readonly repeat: boolean }
  | { readonly type: 'challengeLink'; readonly link: string }
  | { readonly type: 'leave' };

export interface RoundStep {
  readonly state: RoundState;
  readonly effects: readonly RoundEffect[];
}

const same = (state: RoundState): RoundStep => ({ state, effects: [] });
const inRound = (p: Phase) => p === 'running' || p === 'paused';

function sessionRef(s: GameSession): GameRef {
  return { game_key: s.game_key, bundle_version: s.bundle_version };
}

function sendStart(state: RoundState, seed: number): RoundStep {
  const message = startMessage(seed);
  if (message === null) return { state: { ...state, phase: 'idle', session: null, pendingSeed: null, error: GAME_TEXT_UNAVAILABLE }, effects: [] };
  return { state: { ...state, phase: 'running', pendingSeed: null }, effects: [{ kind: 'post', message }, { kind: 'focusFrame' }] };
}

export function roundStep(state: RoundState, event: RoundEvent): RoundStep {
  switch (event.type) {
    case 'start': {
      if (state.phase !== 'idle' && state.phase !== 'over') return same(state);
      return {
        state: { ...state, phase: 'starting', session: null, pendingSeed: null, error: null, result: null, challengeLink: null },
        effects: [{ kind: 'requestSession' }],
      };
    }
    case 'sessionAnswer': {
      if (state.phase !== 'starting') return same(state);
      const answer = event.answer;
      if (answer.status !== 'ok') {
        return {
          state: { ...state, phase: 'idle', error: answer.status === 'locked' ? null : GAME_TEXT_UNAVAILABLE },
          effects: [{ kind: 'reloadState' }],
        };
      }
      const session = answer.session;
      // A session for a game the frame cannot load would never start.
      if (!checkGameRef(session.game_key, session.bundle_version).ok) {
        return { state: { ...state, phase: 'idle', error: GAME_TEXT_UNAVAILABLE }, effects: [{ kind: 'reloadState' }] };
      }
      const next: RoundState = { ...state, session, score: 0, secondsLeft: null, pendingSeed: session.seed };
      if (state.frameReady && sameRef(state.frameRef, sessionRef(session))) return sendStart(next, session.seed);
      return same(next);
    }
    case 'sessionFailed': {
      if (state.phase !== 'starting') return same(state);
      return same({ ...state, phase: 'idle', session: null, pendingSeed: null, error: gameErrorText(event.error) });
    }
    case 'frameCreated':
      // A new frame element has to report ready itself, even for the same game.
      return same({ ...state, frameRef: event.ref, frameReady: false });
    case 'frameMessage':
      return onFrameMessage(state, event.message, event.label, event.reducedMotion);
    case 'scoreAnswer': {
      if (state.phase !== 'submitting') return same(state);
      const effects: RoundEffect[] = [];
      let result: ScoreResult;
      if (event.answer.status === 'ok') {
        result = event.answer.result;
        if (state.session) effects.push({ kind: 'record', event: 'game_played', props: { game: state.session.game_key, scored: result.scored } });
      } else {
        // Refused or too late: the round is shown as not scored.
        result = { valid: false, scored: false, score: state.score };
      }
      effects.push({ kind: 'reloadState' });
      return { state: { ...state, phase: 'over', result }, effects };
    }
    case 'scoreFailed': {
      if (state.phase !== 'submitting') return same(state);
      return { state: { ...state, phase: 'over', error: gameErrorText(event.error) }, effects: [{ kind: 'reloadState' }] };
    }
    case 'hidden': {
      if (state.phase !== 'running') return same(state);
      return { state: { ...state, phase: 'paused' }, effects: [{ kind: 'post', message: pauseMessage() }] };
    }
    case 'resume': {
      if (state.phase !== 'paused') return same(state);
      return { state: { ...state, phase: 'running' }, effects: [{ kind: 'post', message: resumeMessage() }, { kind: 'focusFrame' }] };
    }
    case 'key': {
      if (state.phase !== 'running' || (event.down && event.repeat)) return same(state);
      const direction = directionOfKey(event.key);
      const message = direction === null ? null : inputMessage(direction, event.down);
      return message === null ? same(state) : { state, effects: [{ kind: 'post', message }] };
    }
    case 'challengeLink': {
      if (state.phase !== 'over' || !state.result?.valid || event.link === '') return same(state);
      return { state: { ...state, challengeLink: event.link }, effects: [{ kind: 'record', event: 'challenge_sent' }] };
    }
    case 'leave': {
      const effects: RoundEffect[] = [];
      if (inRound(state.phase) && state.session) {
        const { session_id, token } = state.session;
        effects.push({ kind: 'submit', body: { session_id, token, score: state.score, telemetry: ZERO_TELEMETRY }, ignoreOutcome: true });
      }
      return { state: INITIAL_ROUND, effects };
    }
  }
}

function onFrameMessage(state: RoundState, message: GameMessage, label: string, reducedMotion: boolean): RoundStep {
  switch (message.type) {
    case 'ready': {
      if (state.frameRef === null) return same(state);
      const ready: RoundState = { ...state, frameReady: true };
      const config: RoundEffect = { kind: 'post', message: configMessage(label, reducedMotion) };
      if (state.phase === 'starting' && state.pendingSeed !== null && state.session && sameRef(state.frameRef, sessionRef(state.session))) {
        const started = sendStart(ready, state.pendingSeed);
        return { state: started.state, effects: [config, ...started.effects] };
      }
      return { state: ready, effects: [config] };
    }
    case 'score':
      return inRound(state.phase) ? same({ ...state, score: message.score }) : same(state);
    case 'time':
      return inRound(state.phase) ? same({ ...state, secondsLeft: message.secondsLeft }) : same(state);
    case 'end': {
      if (!inRound(state.phase) || !state.session) return same(state);
      const { session_id, token } = state.session;
      return {
        state: { ...state, phase: 'submitting', score: message.finalScore },
        effects: [{ kind: 'submit', body: { session_id, token, score: message.finalScore, telemetry: message.telemetry }, ignoreOutcome: false }],
      };
    }
  }
}

/** The reference the frame shows: the session's while a round is under way,
 *  else the week's game. */
export function shownRef(state: RoundState, week: GameWeek | null): GameRef | null {
  const underWay = state.phase === 'starting' || state.phase === 'running' || state.phase === 'paused' || state.phase === 'submitting';
  if (underWay && state.session) return sessionRef(state.session);
  return week ? { game_key: week.game_key, bundle_version: week.bundle_version } : null;
}

/** The frame takes focus only while a round runs. */
export function frameFocusable(state: RoundState): boolean {
  return state.phase === 'running';
}

export interface OverButton {
  readonly label: TextRef;
  readonly disabled: boolean;
}

export type Overlay =
  | { readonly kind: 'none' }
  | { readonly kind: 'locked' }
  | { readonly kind: 'paused'; readonly title: TextRef; readonly resume: TextRef }
  | {
      readonly kind: 'over';
      readonly title: TextRef;
      readonly notes: readonly TextRef[];
      readonly again: OverButton;
      readonly challenge: OverButton | null;
      readonly challengeLink: string | null;
    }
  | { readonly kind: 'ready'; readonly title: TextRef; readonly start: OverButton };

/** The overlay on the board; none while a round runs, else the first that
 *  holds of paused, locked, over or submitting, and ready. `best` is the
 *  state's best score. */
export function overlay(state: RoundState, unlocked: boolean, best: number | null): Overlay {
  if (state.phase === 'running') return { kind: 'none' };
  // A paused round can always be resumed, even when a task was reopened
  // meanwhile and the day's count fell below the unlock.
  if (state.phase === 'paused') return { kind: 'paused', title: { key: 'game.paused.title' }, resume: { key: 'game.paused.resume' } };
  if (!unlocked) return { kind: 'locked' };
  if (state.phase === 'over' || state.phase === 'submitting') {
    const r = state.result;
    const notes: TextRef[] = [];
    if (r) {
      if (r.scored && r.score > 0 && r.score >= (best ?? 0)) notes.push({ key: 'game.over.record' });
      if (!r.valid) notes.push({ key: 'game.over.invalid' });
      else if (!r.scored) notes.push({ key: 'game.over.practice' });
    }
    return {
      kind: 'over',
      title: { key: 'game.over.title', values: { score: r ? r.score : state.score } },
      notes,
      again: { label: { key: 'game.over.again' }, disabled: state.phase === 'submitting' },
      challenge: r?.valid ? { label: { key: 'game.over.challenge' }, disabled: false } : null,
      challengeLink: state.challengeLink,
    };
  }
  return { kind: 'ready', title: { key: 'game.ready.title' }, start: { label: { key: 'game.ready.start' }, disabled: state.phase === 'starting' } };
}

/** "Dein Rekord": the larger of the state's best and this round's score when
 *  it was scored; null when neither is known. */
export function shownBest(state: RoundState, best: number | null): number | null {
  const round = state.result?.scored ? state.result.score : null;
  if (best === null) return round;
  return round === null ? best : Math.max(best, round);
}
