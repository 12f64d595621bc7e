/** Figures of the team section: the leaderboard rows and the week's goal. */
import type { GameTeam } from './answers';

export const TEAM_NAME_MAX = 60;
export const INVITE_MAX = 300;

export interface LeaderboardRow {
  /** From 1, in the backend's order. */
  readonly rank: number;
  readonly userId: string;
  /** The user's own row, shown as "Du". */
  readonly you: boolean;
  readonly name: string | null;
  readonly score: number;
}

export function leaderboardRows(team: GameTeam, userId: string): LeaderboardRow[] {
  return team.leaderboard.map((e, i) => ({ rank: i + 1, userId: e.user_id, you: e.user_id === userId, name: e.name, score: e.score }));
}

export interface GoalFigures {
  readonly progress: number;
  readonly goal: number;
  /** min(100, round(progress ÷ max(1, goal) × 100)), never below 0. */
  readonly percent: number;
  /** Progress has reached a goal; a goal of 0 or less is no goal to reach. */
  readonly reached: boolean;
}

export function goalFigures(team: Pick<GameTeam, 'goal' | 'progress'>): GoalFigures {
  const { goal, progress } = team;
  const percent = Math.max(0, Math.min(100, Math.round((progress / Math.max(1, goal)) * 100)));
  return { progress, goal, percent, reached: goal > 0 && progress >= goal };
}

/** "Team verlassen" is offered except for a team formed by the mail domain. */
export function canLeave(team: Pick<GameTeam, 'by_domain'>): boolean {
  return !team.by_domain;
}

/** The team forms' submit button: enabled for a trimmed, non-empty field
 *  within its limit while no request runs. */
export function canSubmitTeamForm(value: string, max: number, busy: boolean): boolean {
  const trimmed = value.trim();
  return !busy && trimmed !== '' && Array.from(trimmed).length <= max;
}
