/** Loads the game state while the view is shown: at once when online, then
 *  every 15 minutes while online, and on request (after a round, a team
 *  change, "Erneut versuchen"). Answers of superseded loads are dropped; a
 *  new state is reported to the panel's hint. */
import { useCallback, useEffect, useReducer, useRef } from 'react';
import type { Timers } from '../../shell/timers';
import type { GameOps } from './ops';
import type { GameReportStore } from './report';
import { INITIAL_LOADING, loadStep, STATE_REFRESH_MS, type Loading } from './logic/loading';

export interface GameStateLoader {
  readonly loading: Loading;
  readonly reload: () => void;
}

export function useGameState(
  ops: GameOps,
  online: boolean,
  timers: Pick<Timers, 'setTimeout' | 'clearTimeout'>,
  report: Pick<GameReportStore, 'report'>,
): GameStateLoader {
  const [loading, dispatch] = useReducer(loadStep, INITIAL_LOADING);
  const counter = useRef(0);
  const alive = useRef(true);

  const reload = useCallback(() => {
    const id = ++counter.current;
    dispatch({ type: 'load' });
    ops.state().then(
      (state) => {
        if (!alive.current || id !== counter.current) return;
        dispatch({ type: 'loaded', state });
        report.report(state);
      },
      (error: unknown) => {
        if (alive.current && id === counter.current) dispatch({ type: 'failed', error });
      },
    );
  }, [ops, report]);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    if (!online) return;
    reload();
    let handle: unknown = null;
    const schedule = () => {
      handle = timers.setTimeout(() => {
        reload();
        schedule();
      }, STATE_REFRESH_MS);
    };
    schedule();
    return () => timers.clearTimeout(handle);
  }, [online, reload, timers]);

  return { loading, reload };
}
