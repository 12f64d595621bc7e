import { describe, expect, it } from 'vitest';
import { TextCatalogue } from '../../../texts/catalogue';
import {
  hintOf,
  hintStep,
  INITIAL_HINT_MEMORY,
  localDoneToday,
  lockedOverlay,
  roundsFooter,
  teaser,
  unlockFigures,
  type CountedTask,
  type GameHint,
  type HintMemory,
  type TextRef,
  type UnlockInput,
} from './unlock';

const ME = 'user-1';
const ZONE = 'Europe/Vienna';
// 2026-12-13 10:00 in Vienna.
const NOW = Date.parse('2026-12-13T09:00:00Z');

function done(completed_at: string | null, extra: Partial<CountedTask> = {}): CountedTask {
  return { status: 'done', completed_at, parent_task_id: null, assignee_id: null, created_by: ME, ...extra };
}
const doneToday = (n: number) => Array.from({ length: n }, (_, i) => done(`2026-12-13T0${i}:30:00Z`));

function input(over: Partial<UnlockInput> = {}): UnlockInput {
  return { tasks: [], userId: ME, timeZone: ZONE, nowMs: NOW, backend: null, scoredToday: 0, ...over };
}

const de = new TextCatalogue('de');
const render = (r: TextRef) => de.t(r.key, r.values);

describe('localDoneToday', () => {
  const cases: [string, CountedTask, number][] = [
    ['own task done today', done('2026-12-13T08:00:00Z'), 1],
    ['done just after midnight in the profile zone (still the 12th in UTC)', done('2026-12-12T23:30:00Z'), 1],
    ['done just before midnight in the profile zone', done('2026-12-12T22:59:00Z'), 0],
    ['done yesterday', done('2026-12-12T10:00:00Z'), 0],
    ['task in progress with a completion time', done('2026-12-13T08:00:00Z', { status: 'doing' }), 0],
    ['done without a completion time', done(null), 0],
    ['unreadable completion time', done('gestern'), 0],
    ['subtask', done('2026-12-13T08:00:00Z', { parent_task_id: 'parent' }), 0],
    ['deleted', done('2026-12-13T08:00:00Z', { deleted_at: '2026-12-13T08:10:00Z' }), 0],
    ['assigned to someone else', done('2026-12-13T08:00:00Z', { assignee_id: 'user-2' }), 0],
    ['created by someone else, assigned to me', done('2026-12-13T08:00:00Z', { created_by: 'user-2', assignee_id: ME }), 1],
    ['created by someone else, unassigned', done('2026-12-13T08:00:00Z', { created_by: 'user-2' }), 0],
  ];
  it.each(cases)('%s', (_name, task, expected) => {
    expect(localDoneToday([task], ME, ZONE, '2026-12-13')).toBe(expected);
  });
});

describe('unlockFigures', () => {
  const cases: [string, Partial<UnlockInput>, { doneToday: number; unlocked: boolean; missing: number; scoredToday: number; roundsLeft: number }][] = [
    ['nothing done', {}, { doneToday: 0, unlocked: false, missing: 3, scoredToday: 0, roundsLeft: 0 }],
    ['two done', { tasks: doneToday(2) }, { doneToday: 2, unlocked: false, missing: 1, scoredToday: 0, roundsLeft: 0 }],
    ['three done', { tasks: doneToday(3) }, { doneToday: 3, unlocked: true, missing: 0, scoredToday: 0, roundsLeft: 3 }],
    ['five done', { tasks: doneToday(5) }, { doneToday: 5, unlocked: true, missing: 0, scoredToday: 0, roundsLeft: 3 }],
    ['three done, one scored', { tasks: doneToday(3), scoredToday: 1 }, { doneToday: 3, unlocked: true, missing: 0, scoredToday: 1, roundsLeft: 2 }],
    ['three done, five scored clamps', { tasks: doneToday(3), scoredToday: 5 }, { doneToday: 3, unlocked: true, missing: 0, scoredToday: 3, roundsLeft: 0 }],
    ['negative scored clamps', { tasks: doneToday(3), scoredToday: -2 }, { doneToday: 3, unlocked: true, missing: 0, scoredToday: 0, roundsLeft: 3 }],
    ['scored while locked leaves no rounds', { tasks: doneToday(1), scoredToday: 1 }, { doneToday: 1, unlocked: false, missing: 2, scoredToday: 1, roundsLeft: 0 }],
    ['backend counts for today', { backend: { today: '2026-12-13', done_today: 3 } }, { doneToday: 3, unlocked: true, missing: 0, scoredToday: 0, roundsLeft: 3 }],
    ['backend 4 dated yesterday stays locked', { backend: { today: '2026-12-12', done_today: 4 } }, { doneToday: 0, unlocked: false, missing: 3, scoredToday: 0, roundsLeft: 0 }],
    ['larger local count wins', { tasks: doneToday(3), backend: { today: '2026-12-13', done_today: 1 } }, { doneToday: 3, unlocked: true, missing: 0, scoredToday: 0, roundsLeft: 3 }],
    ['larger backend count wins', { tasks: doneToday(1), backend: { today: '2026-12-13', done_today: 2 } }, { doneToday: 2, unlocked: false, missing: 1, scoredToday: 0, roundsLeft: 0 }],
    ['negative backend count is none', { backend: { today: '2026-12-13', done_today: -4 } }, { doneToday: 0, unlocked: false, missing: 3, scoredToday: 0, roundsLeft: 0 }],
    [
      'today follows the profile zone, not UTC',
      { nowMs: Date.parse('2026-12-13T23:30:00Z'), backend: { today: '2026-12-14', done_today: 3 } },
      { doneToday: 3, unlocked: true, missing: 0, scoredToday: 0, roundsLeft: 3 },
    ],
  ];
  it.each(cases)('%s', (_name, over, expected) => {
    expect(unlockFigures(input(over))).toEqual(expected);
  });
});

describe('texts from the figures', () => {
  const cases: [string, Partial<UnlockInput>, string, string][] = [
    ['nothing done', {}, 'Noch 3 Tasks bis zur Pause', '0 von 3 erledigt'],
    ['two done', { tasks: doneToday(2) }, 'Noch 1 Task bis zur Pause', '2 von 3 erledigt'],
  ];
  it.each(cases)('locked overlay: %s', (_name, over, title, progress) => {
    const o = lockedOverlay(unlockFigures(input(over)));
    expect(render(o.title)).toBe(title);
    expect(render(o.text)).toBe('Das Spiel schaltet sich frei, sobald du heute 3 Tasks erledigt hast.');
    expect(render(o.progress)).toBe(progress);
    expect(o.needed).toBe(3);
  });

  it('the overlay progress never exceeds 3', () => {
    const o = lockedOverlay({ doneToday: 7, unlocked: true, missing: 0, scoredToday: 0, roundsLeft: 3 });
    expect(o.done).toBe(3);
  });

  const footers: [string, Partial<UnlockInput>, string][] = [
    ['locked', { tasks: doneToday(2) }, '2 von 3 erledigt'],
    ['three rounds left', { tasks: doneToday(3) }, 'Noch 3 gewertete Runden heute'],
    ['one round left', { tasks: doneToday(3), scoredToday: 2 }, 'Noch 1 gewertete Runde heute'],
    ['all scored', { tasks: doneToday(4), scoredToday: 3 }, '3 von 3 Runden gewertet'],
    ['more than all scored', { tasks: doneToday(4), scoredToday: 5 }, '3 von 3 Runden gewertet'],
  ];
  it.each(footers)('footer: %s', (_name, over, text) => {
    expect(render(roundsFooter(unlockFigures(input(over))))).toBe(text);
  });

  const teasers: [string, Partial<UnlockInput>, ReturnType<typeof teaser>][] = [
    ['locked', { tasks: doneToday(1) }, { kind: 'locked', missing: 2, done: 1, needed: 3 }],
    ['unlocked with rounds', { tasks: doneToday(3), scoredToday: 1 }, { kind: 'rounds', roundsLeft: 2 }],
    ['unlocked, all scored', { tasks: doneToday(3), scoredToday: 5 }, { kind: 'practice' }],
  ];
  it.each(teasers)('teaser: %s', (_name, over, expected) => {
    expect(teaser(unlockFigures(input(over)))).toEqual(expected);
  });
});

describe('hintStep', () => {
  const locked: GameHint = { unlocked: false, roundsLeft: 0 };
  const open3: GameHint = { unlocked: true, roundsLeft: 3 };
  const open2: GameHint = { unlocked: true, roundsLeft: 2 };
  const sentLocked: HintMemory = { sent: locked, unlocked: false };
  const sentOpen3: HintMemory = { sent: open3, unlocked: true };

  const cases: [string, HintMemory, GameHint, boolean, { send: boolean; unlockedNow: boolean }][] = [
    ['first hint is sent', INITIAL_HINT_MEMORY, locked, false, { send: true, unlockedNow: false }],
    ['first hint already unlocked records nothing', INITIAL_HINT_MEMORY, open3, false, { send: true, unlockedNow: false }],
    ['unchanged is not sent', sentLocked, locked, false, { send: false, unlockedNow: false }],
    ['unchanged is sent on the tick', sentLocked, locked, true, { send: true, unlockedNow: false }],
    ['unlocking is sent and recorded', sentLocked, open3, false, { send: true, unlockedNow: true }],
    ['unlocking on a tick is recorded once', sentLocked, open3, true, { send: true, unlockedNow: true }],
    ['fewer rounds left is sent', sentOpen3, open2, false, { send: true, unlockedNow: false }],
    ['still unlocked records nothing', sentOpen3, open3, true, { send: true, unlockedNow: false }],
    ['locking again is sent', sentOpen3, locked, false, { send: true, unlockedNow: false }],
  ];
  it.each(cases)('%s', (_name, memory, hint, tick, expected) => {
    const step = hintStep(memory, hint, tick);
    expect({ send: step.send, unlockedNow: step.unlockedNow }).toEqual(expected);
    expect(step.memory.unlocked).toBe(hint.unlocked);
    expect(step.memory.sent).toEqual(step.send ? hint : memory.sent);
  });

  it('two then three tasks: the dock gets no hint mark, then unlocked with 3 rounds', () => {
    let memory = INITIAL_HINT_MEMORY;
    const sent: GameHint[] = [];
    const recorded: string[] = [];
    for (const [tasks, tick] of [
      [doneToday(2), false],
      [doneToday(2), true],
      [doneToday(3), false],
      [doneToday(3), false],
    ] as const) {
      const step = hintStep(memory, hintOf(unlockFigures(input({ tasks }))), tick);
      memory = step.memory;
      if (step.send) sent.push(step.memory.sent!);
      if (step.unlockedNow) recorded.push('game_unlocked');
    }
    expect(sent).toEqual([locked, locked, open3]);
    expect(recorded).toEqual(['game_unlocked']);
  });
});
