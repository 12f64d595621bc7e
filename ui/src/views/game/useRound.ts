/** Runs the round's reducer and carries out its effects: messages to the
 *  frame (target origin "*", only protocol messages), focusing the frame,
 *  the session and score requests, reloading the state and usage events.
 *  Answers that arrive after the view was left change nothing. */
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import type { GameOps } from './ops';
import { INITIAL_ROUND, roundStep, type RoundEffect, type RoundEvent, type RoundState } from './logic/phase';
import { inputMessage, TARGET_ORIGIN, type ViewMessage } from './logic/protocol';
import type { Direction } from './logic/input';

export type GameUsage =
  | { readonly name: 'game_played'; readonly props: { readonly game: string; readonly scored: boolean } }
  | { readonly name: 'challenge_sent' };

export interface RoundDeps {
  readonly ops: GameOps;
  readonly frame: RefObject<HTMLIFrameElement | null>;
  readonly reloadState: () => void;
  readonly record: (usage: GameUsage) => void;
}

export interface RoundControl {
  readonly round: RoundState;
  /** Feeds an event; answers whether it posted anything to the frame. */
  readonly send: (event: RoundEvent) => boolean;
  /** An on-screen button going down or up; posted only while running. */
  readonly press: (direction: Direction, pressed: boolean) => void;
}

/** Posts one protocol message to the frame's window. */
export function postToFrame(frame: HTMLIFrameElement | null, message: ViewMessage): void {
  frame?.contentWindow?.postMessage(message, TARGET_ORIGIN);
}

export function useRound(deps: RoundDeps): RoundControl {
  const [round, setRound] = useState<RoundState>(INITIAL_ROUND);
  const state = useRef<RoundState>(INITIAL_ROUND);
  const latest = useRef(deps);
  latest.current = deps;
  const alive = useRef(true);

  const send = useCallback((event: RoundEvent): boolean => {
    const step = roundStep(state.current, event);
    state.current = step.state;
    if (alive.current) setRound(step.state);
    let posted = false;
    for (const effect of step.effects) posted = run(effect) || posted;
    return posted;
  }, []);

  function run(effect: RoundEffect): boolean {
    const { ops, frame, reloadState, record } = latest.current;
    switch (effect.kind) {
      case 'post':
        postToFrame(frame.current, effect.message);
        return true;
      case 'focusFrame':
        frame.current?.focus();
        return false;
      case 'requestSession':
        ops.start().then(
          (answer) => alive.current && send({ type: 'sessionAnswer', answer }),
          (error: unknown) => alive.current && send({ type: 'sessionFailed', error }),
        );
        return false;
      case 'submit': {
        const request = ops.finish(effect.body);
        if (effect.ignoreOutcome) {
          request.catch(() => undefined);
          return false;
        }
        request.then(
          (answer) => alive.current && send({ type: 'scoreAnswer', answer }),
          (error: unknown) => alive.current && send({ type: 'scoreFailed', error }),
        );
        return false;
      }
      case 'reloadState':
        if (alive.current) reloadState();
        return false;
      case 'record':
        record(effect.event === 'game_played' ? { name: 'game_played', props: effect.props } : { name: 'challenge_sent' });
        return false;
    }
  }

  const press = useCallback((direction: Direction, pressed: boolean) => {
    if (state.current.phase !== 'running') return;
    const message = inputMessage(direction, pressed);
    if (message) postToFrame(latest.current.frame.current, message);
  }, []);

  // Leaving the view during a round submits its score with zero telemetry.
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      send({ type: 'leave' });
    };
  }, [send]);

  return { round, send, press };
}
