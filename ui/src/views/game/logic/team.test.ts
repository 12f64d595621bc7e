import { describe, expect, it } from 'vitest';
import type { GameTeam } from './answers';
import { canLeave, canSubmitTeamForm, goalFigures, INVITE_MAX, leaderboardRows, TEAM_NAME_MAX } from './team';

const team: GameTeam = {
  id: 't1',
  name: 'Kernteam',
  invite_token: 'tok',
  by_domain: false,
  week_start: '2026-12-07',
  goal: 40,
  progress: 12,
  leaderboard: [
    { user_id: 'u2', name: 'Ben', score: 80 },
    { user_id: 'me', name: 'Ich', score: 50 },
    { user_id: 'u3', name: null, score: 50 },
  ],
};

describe('goalFigures', () => {
  it.each([
    ['under way', 12, 40, 30, false],
    ['rounded half up', 1, 8, 13, false],
    ['reached exactly', 40, 40, 100, true],
    ['beyond the goal caps at 100', 90, 40, 100, true],
    ['goal 0 with no progress', 0, 0, 0, false],
    ['goal 0 with progress', 3, 0, 100, false],
    ['negative goal', 1, -5, 100, false],
    ['negative progress', -3, 10, 0, false],
  ])('%s', (_name, progress, goal, percent, reached) => {
    const f = goalFigures({ progress, goal });
    expect(f).toEqual({ progress, goal, percent, reached });
    expect(Number.isFinite(f.percent)).toBe(true);
  });
});

describe('leaderboardRows', () => {
  it('ranks from 1 in the backend order and marks the user', () => {
    expect(leaderboardRows(team, 'me')).toEqual([
      { rank: 1, userId: 'u2', you: false, name: 'Ben', score: 80 },
      { rank: 2, userId: 'me', you: true, name: 'Ich', score: 50 },
      { rank: 3, userId: 'u3', you: false, name: null, score: 50 },
    ]);
  });
  it('an empty leaderboard has no rows', () => {
    expect(leaderboardRows({ ...team, leaderboard: [] }, 'me')).toEqual([]);
  });
});

describe('team actions', () => {
  it.each([
    ['own team', false, true],
    ['team formed by the mail domain', true, false],
  ])('leaving: %s', (_name, by_domain, expected) => {
    expect(canLeave({ by_domain })).toBe(expected);
  });

  it.each([
    ['a name', 'Kernteam', TEAM_NAME_MAX, false, true],
    ['only spaces', '   ', TEAM_NAME_MAX, false, false],
    ['empty', '', TEAM_NAME_MAX, false, false],
    ['while a request runs', 'Kernteam', TEAM_NAME_MAX, true, false],
    ['a name of 60 characters with spaces around', ` ${'x'.repeat(60)} `, TEAM_NAME_MAX, false, true],
    ['a name of 61 characters', 'x'.repeat(61), TEAM_NAME_MAX, false, false],
    ['an invitation link', 'https://tovira.example/team/tok', INVITE_MAX, false, true],
    ['an invitation of 301 characters', 'x'.repeat(301), INVITE_MAX, false, false],
  ])('submitting %s', (_name, value, max, busy, expected) => {
    expect(canSubmitTeamForm(value, max, busy)).toBe(expected);
  });
});
