/** What the game view last learned about today from the backend, kept for
 *  the panel's lifetime of signed-in data: the hint and the all-done teaser
 *  of the task views read it. Empty (nothing scored, no backend day) until
 *  the game view has loaded a state. */
import { createContext, useContext } from 'react';
import type { GameState } from './logic/answers';
import type { BackendDay } from './logic/unlock';

export interface GameReport {
  /** The last `scored_today` the game view reported; 0 before any state. */
  readonly scoredToday: number;
  /** The backend's day and its `done_today`; null before any state. */
  readonly backend: BackendDay | null;
}

export const EMPTY_REPORT: GameReport = { scoredToday: 0, backend: null };

/** Read side, for `useSyncExternalStore`. */
export interface GameReportSource {
  getState(): GameReport;
  subscribe(listener: () => void): () => void;
}

export class GameReportStore implements GameReportSource {
  private state: GameReport = EMPTY_REPORT;
  private readonly listeners = new Set<() => void>();

  getState = (): GameReport => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  /** A newly loaded game state. */
  report(state: Pick<GameState, 'today' | 'done_today' | 'scored_today'>): void {
    const prev = this.state;
    if (prev.scoredToday === state.scored_today && prev.backend?.today === state.today && prev.backend.done_today === state.done_today) return;
    this.set({ scoredToday: state.scored_today, backend: { today: state.today, done_today: state.done_today } });
  }

  /** Signed out, or another user: nothing is known any more. */
  reset(): void {
    if (this.state !== EMPTY_REPORT) this.set(EMPTY_REPORT);
  }

  private set(state: GameReport): void {
    this.state = state;
    for (const l of [...this.listeners]) l();
  }
}

const NOTHING: GameReportSource = { getState: () => EMPTY_REPORT, subscribe: () => () => undefined };

/** The panel's report, for views below the shell; outside a shell nothing
 *  has been reported. */
export const GameReportContext = createContext<GameReportSource>(NOTHING);

export function useGameReportSource(): GameReportSource {
  return useContext(GameReportContext);
}
